#pragma once
// The image-key record's two configuration keys, klozar_enc_skip_length and
// klozar_enc_keylist. The record lives in common/ and knows nothing of Lua,
// so its chunk reader and writer are here.
class CRC4InfoMgr;
class FileIO;
struct lua_State;

// Reads both keys into the record; throws std::invalid_argument naming the key
// when one is missing or of another type (the record is then unchanged). The
// Lua stack is left as it was.
bool Rc4InfoReadLua(CRC4InfoMgr* info, lua_State* L);
// Writes both keys; always true (the stream reports its own failures).
bool Rc4InfoWriteLua(const CRC4InfoMgr& info, FileIO* io);
