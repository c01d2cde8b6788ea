// JPEG files through libjpeg.
#include "imagekit/codecs/Codecs.h"

#include <jpeglib.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

namespace cximage {
namespace {

// libjpeg is handed only &pub, so pub must stay the first member for onError to cast that pointer
// back to the whole struct. jump is the setjmp target of compress or decompress. message holds the
// formatted text that callers read after a failure.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg calls this on a fatal error. The text is formatted into mgr->message and control jumps
// back to the setjmp in compress or decompress, so libjpeg never regains control after the error.
void onError(j_common_ptr cinfo) {
  auto* mgr = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, mgr->message);
  std::longjmp(mgr->jump, 1);
}

// Warnings and trace messages are dropped, so only fatal errors reach the caller.
void onMessage(j_common_ptr, int) {}

// Clamps to the 16-bit JFIF density field: 0 or a negative value gives 96, and 70000 gives 65535.
uint16_t densityOf(int32_t dpi) {
  return static_cast<uint16_t>(dpi < 1 ? 96 : (dpi > 65535 ? 65535 : dpi));
}

// The compression itself, kept free of objects with destructors because libjpeg leaves
// it through longjmp on errors.
bool compress(const CxDib& dib, std::FILE* file, int quality, uint32_t options, bool gray,
              ErrorManager& mgr) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&mgr.pub);
  mgr.pub.error_exit = onError;
  mgr.pub.emit_message = onMessage;
  // setjmp returns nonzero only when onError jumps back; the structure is then destroyed and the
  // failure is reported through mgr.message.
  if (setjmp(mgr.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = dib.width;
  cinfo.image_height = dib.height;
  cinfo.input_components = gray ? 1 : 3;
  // JCS_EXT_BGR lets libjpeg read the DIB's blue-green-red bytes as they are, with no swap.
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  // jpeg_set_defaults reads in_color_space, so it must come after it; the quality and sampling
  // settings come after the defaults, which would otherwise overwrite them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, (options & CXIMAGE_JPEG_BASELINE) ? TRUE : FALSE);
  if (!gray) {
    // Luminance sampled 2 by 2, chrominance 1 by 1.
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.optimize_coding = (options & CXIMAGE_JPEG_OPTIMIZE) ? TRUE : FALSE;
  cinfo.arith_code = (options & CXIMAGE_JPEG_ARITHMETIC) ? TRUE : FALSE;
  if (options & CXIMAGE_JPEG_PROGRESSIVE) jpeg_simple_progression(&cinfo);
  cinfo.write_JFIF_header = TRUE;
  cinfo.density_unit = 1;  // dots per inch
  cinfo.X_density = densityOf(dib.xDpi);
  cinfo.Y_density = densityOf(dib.yDpi);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // DIB rows run bottom-up: with height 100, JPEG scanline 0 comes from DIB row 99.
    JSAMPROW row = const_cast<JSAMPROW>(dib.row(dib.height - 1 - cinfo.next_scanline));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

bool decompress(const uint8_t* data, size_t size, uint64_t limit, CxDib& dib, ErrorManager& mgr,
                const char*& problem) {
  jpeg_decompress_struct cinfo;
  cinfo.err = jpeg_std_error(&mgr.pub);
  mgr.pub.error_exit = onError;
  mgr.pub.emit_message = onMessage;
  if (setjmp(mgr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  // CMYK and YCCK are refused with a fixed text in problem, which decodeJpeg shows instead of the
  // libjpeg message.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    problem = "CMYK JPEG files are not supported";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  const uint32_t depth = gray ? 8 : 24;
  // The decoded size is checked against the limit before any pixel memory is taken.
  if (uint64_t(CxDib::strideFor(cinfo.image_width, depth)) * cinfo.image_height > limit) {
    problem = "JPEG picture too large for its file";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Unit 1 is dots per inch and unit 2 is dots per centimetre: 118 per cm gives 299.72, rounded to
  // 300. Unit 0 leaves the DIB's own resolution untouched.
  if (cinfo.density_unit == 1 || cinfo.density_unit == 2) {
    const double f = cinfo.density_unit == 2 ? 2.54 : 1.0;
    dib.xDpi = cinfo.X_density ? static_cast<int32_t>(std::floor(cinfo.X_density * f + 0.5)) : 96;
    dib.yDpi = cinfo.Y_density ? static_cast<int32_t>(std::floor(cinfo.Y_density * f + 0.5)) : 96;
  }
  if (!dib.allocate(cinfo.image_width, cinfo.image_height, depth, gray ? 256 : 0)) {
    problem = "out of memory";
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // An identity ramp, so index i shows gray level i.
  if (gray)
    for (uint32_t i = 0; i < 256; ++i) dib.palette()[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = dib.row(dib.height - 1 - cinfo.output_scanline);
    // A call that returns no line ends the reading early instead of looping forever.
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool encodeJpeg(const CxDib& dib, std::FILE* file, int quality, uint32_t options,
                std::string& err) {
  if (!dib.valid()) {
    err = "no image";
    return false;
  }
  const bool gray = dib.bpp == 8 && dib.hasGrayPalette();
  if (dib.bpp != 24 && !gray) {
    err = "JPEG takes 24-bit colour or 8-bit gray images only";
    return false;
  }
  ErrorManager mgr{};
  // Quality is clamped to 1..100 first: 0 becomes 1 and 150 becomes 100.
  if (!compress(dib, file, quality < 1 ? 1 : (quality > 100 ? 100 : quality), options, gray, mgr)) {
    err = std::string("JPEG encoding failed: ") + mgr.message;
    return false;
  }
  return true;
}

bool decodeJpeg(CxByteSource& src, CxDib& out, std::string& err) {
  std::vector<uint8_t> holder;
  const uint8_t* bytes = wholeContent(src, holder, err);
  if (bytes == nullptr) return false;
  // Needs at least 3 bytes, starting with the JPEG start-of-image marker.
  if (src.size() < 3 || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    err = "not a JPEG file";
    return false;
  }
  ErrorManager mgr{};
  CxDib dib;
  const char* problem = nullptr;
  if (!decompress(bytes, static_cast<size_t>(src.size()), maxDecodedBytes(src.size()), dib, mgr,
                  problem)) {
    // A problem text from decompress takes precedence over libjpeg's formatted message.
    err = problem != nullptr ? problem : std::string("JPEG decoding failed: ") + mgr.message;
    return false;
  }
  out = std::move(dib);
  return true;
}

}  // namespace cximage
