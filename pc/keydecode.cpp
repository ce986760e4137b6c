// stub
#include "pc/keydecode.h"
void key_decode_feed(KeyDecoder&, uint8_t, uint64_t, std::vector<uint16_t>&) {}
bool key_decode_flush(KeyDecoder&, uint64_t, std::vector<uint16_t>&) { return false; }
std::vector<uint16_t> key_decode_all(const std::string&) { return {}; }
uint16_t key_code_for_char(uint8_t) { return 0; }
uint16_t key_code_for_keyname(const char*) { return 0; }
