#pragma once
// Order forms of the mask-programmed voice chips: the text form that names the
// part, the customer and the mask options with their checksums, the image that
// goes into the mask, and, when the order includes the SPI mask ROM, a second
// form and image for that part. One writer per form family (the Haxvel
// window's Jivrax part, the Klozar window's Lexvorn and Mizrok parts), all
// built from one description of what their forms differ in.
//
// The files of one export are written to temporary names and put in place
// together, only when every byte of every one of them reached the disk; a
// writer that returns false has left none of them written or replaced.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::flows {

struct FrmInput {
  std::span<const uint8_t> image;  // the chip's APROM as read back
  uint32_t imageChecksum = 0;      // printed as "Binary Code Checksum"
  uint32_t config0 = 0xFFFFFFFFu;
  uint32_t map0 = 0;  // the "r0" word; its bits 1:0 and 4 select the size note
  uint32_t map2 = 0;  // the "r2" word; its low half holds the P-Key
  std::string formPath;
  // Jivrax: the part line ends plainly; Lexvorn: USB part; Mizrok: Flash part.
  bool partFlag = false;
  std::string partNumber;
  std::string pKey;
  std::string customer;
  std::string customerCode;
  std::span<const uint8_t> spiImage;  // empty when there is none
  uint32_t paddingCount = 0;          // 0xFF bytes after the SPI image
  std::string spiPart;
  bool withSpi = false;
  bool spiChecksum = false;  // the SPI part ends in a 16-bit sum, low byte first
};

bool WriteFrmFile_Jivrax(const FrmInput& in);
bool WriteFrmFile_Lexvorn(const FrmInput& in);
bool WriteFrmFile_Mizrok(const FrmInput& in);

// The files one form path gives.
struct FrmFileNames {
  std::string form;      // the path as chosen
  std::string image;     // base + ".BIN"
  std::string formName;  // the file name without its extension
  std::string spiName;   // formName + "_" + SPI part
  std::string spiForm;   // SPI base + ".frm"
  std::string spiImage;  // SPI base + ".bin"
};
FrmFileNames MakeFrmFileNames(const std::string& formPath, const std::string& spiPart);

// The SPI mask-ROM image: the SPI bytes, the padding, then (when flagged) the
// sum of both modulo 0x10000, low byte first.
std::vector<uint8_t> BuildSpiFormImage(std::span<const uint8_t> spi, uint32_t paddingCount, bool withChecksum,
                                       uint16_t* checksum = nullptr);

// The Mizrok form image's length for MAP 0: 0x12000 (72K part) or 0xC000.
uint32_t MizrokFormImageLength(uint32_t map0);

// Appends each line with "\n" to a form's text.
void WriteFrmLines(std::span<const char* const> lines, size_t count, std::string& text);

}  // namespace quillon::flows
