local s = string.rep("ab", 10)
x = s:find("ba", 1, true)
y = s:gsub("ab", "%0-")
z = table.concat({1, 2, 3}, ",")
