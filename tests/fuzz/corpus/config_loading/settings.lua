version = 8062
ryxvol_part_no = 0x10
name = "a \"b\""
t = { 1, 2, x = ext.band(0xff, 0x0f) }
for k, v in pairs(t) do s = (s or "") .. tostring(v) end
