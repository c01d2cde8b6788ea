/*
 * Entry points of the codecs that do no work. Each decoder and encoder, openTiffStream,
 * writeTiffPage and wholeContent leaves a "not built yet" text in err and fails with false or
 * null, while detectFormat returns 0.
 */
#include "imagekit/codecs/Codecs.h"

namespace cximage {
bool decodeBmp(CxByteSource&, CxDib&, std::string& err) { err = "BMP decoder not built yet"; return false; }
bool decodePcx(CxByteSource&, CxDib&, std::string& err) { err = "PCX decoder not built yet"; return false; }
bool decodeTiff(CxByteSource&, CxDib&, std::string& err) { err = "TIFF decoder not built yet"; return false; }
bool decodeJpeg(CxByteSource&, CxDib&, std::string& err) { err = "JPEG decoder not built yet"; return false; }
bool decodePng(CxByteSource&, CxDib&, std::string& err) { err = "PNG decoder not built yet"; return false; }
bool decodeGif(CxByteSource&, CxDib&, std::string& err) { err = "GIF decoder not built yet"; return false; }
bool encodeBmp(const CxDib&, std::FILE*, std::string& err) { err = "BMP encoder not built yet"; return false; }
bool encodePcx(const CxDib&, std::FILE*, std::string& err) { err = "PCX encoder not built yet"; return false; }
bool encodeJpeg(const CxDib&, std::FILE*, int, uint32_t, std::string& err) { err = "JPEG encoder not built yet"; return false; }
bool encodePng(const CxDib&, std::FILE*, std::string& err) { err = "PNG encoder not built yet"; return false; }
bool encodeGif(const CxDib&, std::FILE*, std::string& err) { err = "GIF encoder not built yet"; return false; }
tiff* openTiffStream(StdioImageStream*, const char*, std::string& err) { err = "TIFF encoder not built yet"; return nullptr; }
bool writeTiffPage(tiff*, CxDib&, const TiffPage&, std::string& err) { err = "TIFF encoder not built yet"; return false; }
uint32_t detectFormat(const uint8_t*, size_t) { return 0; }
// The codecs shown treat this null as failure and return at once.
const uint8_t* wholeContent(CxByteSource&, std::vector<uint8_t>&, std::string& err) { err = "not built yet"; return nullptr; }
// A decode may then produce no more bytes than its input holds: a 10 000-byte file allows a 10
// 000-byte picture.
uint64_t maxDecodedBytes(uint64_t inputBytes) { return inputBytes; }
} // namespace cximage
