#include "config/rc4_info_lua.hpp"

#include <stdexcept>
#include <vector>

#include "common/crypto/rc4.hpp"
#include "common/file_io.hpp"
#include "config/lua_readers.hpp"

extern "C" {
#include <lua.h>
}

bool Rc4InfoReadLua(CRC4InfoMgr* info, lua_State* L) {
  LuaPushGlobal(L, "klozar_enc_skip_length");
  if (!lua_isnumber(L, -1)) {
    lua_pop(L, 1);
    throw std::invalid_argument("klozar_enc_skip_length");
  }
  const std::uint32_t skip = quillon::config::RoundedWord(lua_tonumber(L, -1));
  lua_pop(L, 1);

  LuaPushGlobal(L, "klozar_enc_keylist");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    throw std::invalid_argument("klozar_enc_keylist");
  }
  std::vector<std::uint8_t> key;
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    if (lua_type(L, -2) == LUA_TNUMBER && lua_isnumber(L, -1))
      key.push_back(quillon::config::ByteFromNumber(lua_tonumber(L, -1)));
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  info->SetSkipLength(skip);
  info->SetKey(key);
  return true;
}

bool Rc4InfoWriteLua(const CRC4InfoMgr& info, FileIO* io) {
  FilePrintf(io, "klozar_enc_skip_length = 0x%04X\n", info.GetSkipLength());
  FilePrintf(io, "klozar_enc_keylist =\n");
  FilePrintf(io, "{\n");
  std::vector<std::uint8_t> key;
  info.GetKey(key);
  for (const std::uint8_t b : key) FilePrintf(io, "\t0x%02X,\n", b);
  FilePrintf(io, "}\n");
  return true;
}
