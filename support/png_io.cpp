/*
 * Writes palette and RGB images as PNG and reads palette PNGs back, with libpng working on memory
 * buffers only. The writers check the image, lay out its rows and pass them with a Layout to
 * EncodeAndWrite, which writes the file only once the encoding is complete. The reader loads the
 * file whole, walks its chunks, then takes header, palette and pixels from libpng in that order,
 * checking each before the next. libpng's failures end in OnError, which keeps the text in the
 * ErrorSink of the owning ReadStruct or WriteStruct and jumps back into the running helper. That
 * helper returns false, and its caller turns the text into the error string.
 */
#include "support/png_io.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include "support/files.h"

// libpng reports errors by longjmp to the last setjmp. Every function here
// that calls setjmp holds only plain C data, and all C++ objects (buffers,
// strings) are made before such a function runs and outlive it, so a jump
// never skips a destructor or leaves a C++ object half-changed.

namespace support {

namespace {

// Bigger images than this are refused on read, before any pixel memory is
// taken (a damaged header cannot make us allocate gigabytes).
constexpr png_uint_32 kMaxSide = 16384;
// The most bytes a PNG file and any one of its chunks may take, and how many
// ancillary chunks are read before the rest are skipped.
constexpr size_t kMaxPngFileBytes = 64u << 20;
constexpr png_alloc_size_t kMaxChunkBytes = 16u << 20;
constexpr png_uint_32 kMaxAncillaryChunks = 1000;
// Tighter than the two side limits together: 16384 x 4096 pixels just fit, while 16384 x 16384
// would be four times too many.
constexpr size_t kMaxPixels = size_t{64} << 20;

// A fixed array, so that storing a message needs no allocation and leaves no destructor for the
// jump to skip.
struct ErrorSink {
  char message[256] = "";
};

// Must not return, since libpng cannot go on after an error. The text is copied before the jump,
// cut to 255 characters if longer. The jump lands in the latest setjmp, whose buffer is dead once
// the function that called it returns; this is why each helper calls setjmp anew before its own
// libpng calls.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  if (sink) std::snprintf(sink->message, sizeof sink->message, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

// Installed so that libpng does not print warnings to stderr, as its default handler does.
void OnWarning(png_structp, png_const_charp) {}

// A null error means that the caller wants no text; the failure itself is told by the return
// value.
void SetError(std::string* error, const std::filesystem::path& path, const std::string& message) {
  if (error) *error = path.string() + ": " + message;
}

// ---- reading ---------------------------------------------------------------

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Keeps pos <= size, so the subtraction cannot wrap, as the sum pos + count could. png_error does
// not return, so a short read never reaches the memcpy.
void ReadFromMemory(png_structp png, png_bytep out, size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (count > reader->size - reader->pos) png_error(png, "the file is truncated");
  std::memcpy(out, reader->data + reader->pos, count);
  reader->pos += count;
}

struct Header {
  png_uint_32 width, height;
  int bit_depth, color_type, interlace;
};

// png_read_info stops at the first IDAT chunk, so the palette, which must come before it, is known
// once this returns true.
bool ReadHeader(png_structp png, png_infop info, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &header->width, &header->height, &header->bit_depth, &header->color_type,
               &header->interlace, nullptr, nullptr);
  return true;
}

// One byte per pixel out of libpng, whatever the stored bit depth.
bool SetUnpacking(png_structp png, png_infop info, size_t* row_bytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_packing(png);
  png_set_interlace_handling(png);
  // Applies the two requests above to info, so the row length must be asked for afterwards. A row
  // of 10 pixels at 4 bits takes 5 bytes in the file and gives 10 here.
  png_read_update_info(png, info);
  *row_bytes = png_get_rowbytes(png, info);
  return true;
}

// png_read_image runs through all the passes of an interlaced picture, so each row must keep its
// memory until the end. png_read_end then reads on to IEND: a file that stops cleanly after its
// last IDAT passes the caller's chunk walk but fails here.
bool ReadRows(png_structp png, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  return true;
}

// Has no case for palette images, because the caller asks only about the types it refuses.
const char* ColourTypeName(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY: return "greyscale";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return "greyscale with alpha";
    case PNG_COLOR_TYPE_RGB: return "RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return "RGBA";
    default: return "unknown colour type";
  }
}

// Owns the libpng reading state and frees it on every return path. libpng keeps the address of
// sink_, so the object must stay where it was made and cannot be copied. Test ok() before any
// other use: either creation can fail and leave a null pointer, which the destructor allows for.
class ReadStruct {
 public:
  ReadStruct() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &sink_, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~ReadStruct() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  ReadStruct(const ReadStruct&) = delete;
  ReadStruct& operator=(const ReadStruct&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* message() const { return sink_.message; }

 private:
  ErrorSink sink_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// ---- writing ---------------------------------------------------------------

struct MemoryWriter {
  std::vector<uint8_t>* out;
};

// A C++ exception must not pass through libpng's C code, so it is caught and turned into a libpng
// error. png_error is called after the handler has ended, because jumping out of the catch block
// would skip the clean-up of the exception object.
void WriteToMemory(png_structp png, png_bytep data, size_t count) {
  auto* writer = static_cast<MemoryWriter*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    writer->out->insert(writer->out->end(), data, data + count);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

// Empty rather than null: given null, libpng installs its own flush, which takes the io pointer
// for a FILE*.
void FlushMemory(png_structp) {}

// Plain data, so that it can enter a function that calls setjmp. palette is borrowed and must live
// until Encode returns; null means that no PLTE chunk is written.
struct Layout {
  png_uint_32 width, height;
  int bit_depth, color_type;
  png_const_colorp palette;
  int palette_size;
};

// The order is fixed by the format: png_write_info puts out the header and palette set before it,
// then come the rows, then IEND.
bool Encode(png_structp png, png_infop info, const Layout* layout, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, layout->width, layout->height, layout->bit_depth, layout->color_type,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout->palette) png_set_PLTE(png, info, layout->palette, layout->palette_size);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

// The writing twin of ReadStruct, with the same rules; libpng needs a different destroy call for
// it.
class WriteStruct {
 public:
  WriteStruct() {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink_, OnError, OnWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }
  ~WriteStruct() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
  }
  WriteStruct(const WriteStruct&) = delete;
  WriteStruct& operator=(const WriteStruct&) = delete;
  bool ok() const { return png_ && info_; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }
  const char* message() const { return sink_.message; }

 private:
  ErrorSink sink_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Encodes rows (each row_bytes long, already in the stored bit depth) to a PNG
// in memory, then writes the file in one go.
bool EncodeAndWrite(const std::filesystem::path& path, const Layout& layout, std::vector<uint8_t>& packed,
                    size_t row_bytes, std::string* error) {
  std::vector<png_bytep> rows(layout.height);
  // libpng takes non-const row pointers, which is why packed is not a const reference.
  for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = packed.data() + y * row_bytes;
  std::vector<uint8_t> file;
  // Declared outside the block so that the writer and its buffer outlive the libpng state that
  // points to them. Leaving the block frees that state before the disk is touched.
  MemoryWriter writer{&file};
  {
    WriteStruct write;
    if (!write.ok()) {
      SetError(error, path, "libpng cannot start");
      return false;
    }
    png_set_write_fn(write.png(), &writer, WriteToMemory, FlushMemory);
    if (!Encode(write.png(), write.info(), &layout, rows.data())) {
      SetError(error, path, std::string("cannot encode: ") + write.message());
      return false;
    }
  }
  return WriteFileAtomic(path, file.data(), file.size(), error);
}

bool CheckSize(const std::filesystem::path& path, int width, int height, size_t have, size_t per_pixel,
               std::string* error) {
  // Comes before the casts to size_t below, where a negative side would turn into a huge number.
  if (width <= 0 || height <= 0 || width > static_cast<int>(kMaxSide) || height > static_cast<int>(kMaxSide)) {
    SetError(error, path,
             "cannot write a " + std::to_string(width) + " x " + std::to_string(height) + " image");
    return false;
  }
  size_t want = static_cast<size_t>(width) * static_cast<size_t>(height) * per_pixel;
  // The match must be exact: the callers loop over width and height and rely on the buffer holding
  // every pixel.
  if (have != want) {
    SetError(error, path, "the image has " + std::to_string(have) + " bytes of pixels, " + std::to_string(want) +
                              " expected for " + std::to_string(width) + " x " + std::to_string(height));
    return false;
  }
  return true;
}

}  // namespace

bool WritePngIndexed(const std::filesystem::path& path, const IndexedImage& image, std::string* error) {
  if (!CheckSize(path, image.width, image.height, image.pixels.size(), 1, error)) return false;
  size_t colours = image.palette.size();
  if (colours < 1 || colours > 256) {
    SetError(error, path, "a palette of " + std::to_string(colours) + " entries (1 to 256 allowed)");
    return false;
  }
  // An index too big for the depth would spill into its neighbour when packed. At depth 2, a 5
  // shifted by 4 gives 0x50, and its top bit lands in the pixel to the left.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    if (image.pixels[i] >= colours) {
      size_t w = static_cast<size_t>(image.width);
      SetError(error, path,
               "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + ") has colour " +
                   std::to_string(image.pixels[i]) + ", past the palette of " + std::to_string(colours));
      return false;
    }
  }
  // PNG has no depth of 3, 5, 6 or 7, so 5 colours take 4 bits and 17 take 8.
  int depth = colours <= 2 ? 1 : colours <= 4 ? 2 : colours <= 16 ? 4 : 8;
  size_t width = static_cast<size_t>(image.width);
  // Each row starts on a new byte, so the bits are rounded up: 10 pixels at depth 2 are 20 bits,
  // or 3 bytes.
  size_t row_bytes = (width * static_cast<size_t>(depth) + 7) / 8;
  // Zeroed because the loop ORs pixels in; unused bits at the end of a row stay 0.
  std::vector<uint8_t> packed(row_bytes * static_cast<size_t>(image.height), 0);
  int per_byte = 8 / depth;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * width;
    uint8_t* dst = packed.data() + static_cast<size_t>(y) * row_bytes;
    for (size_t x = 0; x < width; ++x) {
      // The leftmost pixel sits in the most significant bits.
      int shift = 8 - depth * (static_cast<int>(x % static_cast<size_t>(per_byte)) + 1);
      // At depth 2, pixel 5 is the second in its byte: the shift is 8 - 2 * 2 = 4, and it goes
      // into byte 1.
      dst[x / static_cast<size_t>(per_byte)] |= static_cast<uint8_t>(src[x] << shift);
    }
  }
  std::vector<png_color> palette(colours);
  for (size_t i = 0; i < colours; ++i) palette[i] = {image.palette[i][0], image.palette[i][1], image.palette[i][2]};
  Layout layout{static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), depth,
                PNG_COLOR_TYPE_PALETTE, palette.data(), static_cast<int>(colours)};
  return EncodeAndWrite(path, layout, packed, row_bytes, error);
}

bool WritePngRgb(const std::filesystem::path& path, const RgbImage& image, std::string* error) {
  if (!CheckSize(path, image.width, image.height, image.rgb.size(), 3, error)) return false;
  // Copied because EncodeAndWrite wants bytes it may point to as non-const. Samples of 8 bits need
  // no packing.
  std::vector<uint8_t> packed = image.rgb;
  Layout layout{static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                PNG_COLOR_TYPE_RGB, nullptr, 0};
  return EncodeAndWrite(path, layout, packed, static_cast<size_t>(image.width) * 3, error);
}

// Empties *out first and fills it only after the last check, so a failed read leaves an empty
// image and never half a picture.
bool ReadPngIndexed(const std::filesystem::path& path, IndexedImage* out, std::string* error) {
  *out = IndexedImage{};
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, &file, error, kMaxPngFileBytes)) return false;
  // The size is tested first because png_sig_cmp reads 8 bytes.
  if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
    SetError(error, path, "not a PNG file");
    return false;
  }

  // Every chunk must lie within the file: libpng would otherwise allocate
  // what a damaged length claims (up to 2 GB for a text chunk) before it
  // finds the data missing.
  for (size_t at = 8; at < file.size();) {
    // A chunk takes at least 12 bytes: length, type and checksum, 4 each.
    if (file.size() - at < 12) {
      SetError(error, path, "damaged PNG: the file is truncated");
      return false;
    }
    uint32_t length = (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) |
                      file[at + 3];
    // The check above keeps this subtraction from wrapping. With 100 bytes left, a length of 88
    // ends exactly at the end of the file and 89 is refused.
    if (length > file.size() - at - 12) {
      SetError(error, path,
               "damaged PNG: a chunk claims " + std::to_string(length) + " bytes, more than the file holds (truncated)");
      return false;
    }
    at += 12 + size_t{length};
  }

  ReadStruct read;
  if (!read.ok()) {
    SetError(error, path, "libpng cannot start");
    return false;
  }
  // Starts at 0, not past the signature, because png_read_info reads the signature itself. file
  // must outlive all reading, as the reader only points into it.
  MemoryReader reader{file.data(), file.size(), 0};
  png_set_read_fn(read.png(), &reader, ReadFromMemory);
  // The limits must be set before ReadHeader, which already reads the header and the chunks ahead
  // of the pixels.
  png_set_user_limits(read.png(), kMaxSide, kMaxSide);
  // No chunk may make libpng allocate more than a picture of the largest
  // size could need, whatever length the chunk claims.
  png_set_chunk_malloc_max(read.png(), kMaxChunkBytes);
  png_set_chunk_cache_max(read.png(), kMaxAncillaryChunks);

  Header header{};
  if (!ReadHeader(read.png(), read.info(), &header)) {
    SetError(error, path, std::string("damaged PNG: ") + read.message());
    return false;
  }
  if (header.color_type != PNG_COLOR_TYPE_PALETTE) {
    SetError(error, path,
             std::string("not a palette PNG (it is ") + ColourTypeName(header.color_type) + ", " +
                 std::to_string(header.bit_depth) + " bits per sample)");
    return false;
  }
  if (header.bit_depth != 1 && header.bit_depth != 2 && header.bit_depth != 4 && header.bit_depth != 8) {
    SetError(error, path, "a palette PNG of bit depth " + std::to_string(header.bit_depth));
    return false;
  }
  size_t width = header.width, height = header.height;
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    SetError(error, path, "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
    return false;
  }
  // Will point into memory that read owns, so the colours are copied into *out before this
  // function returns.
  png_colorp colours = nullptr;
  int colour_count = 0;
  if (png_get_PLTE(read.png(), read.info(), &colours, &colour_count) != PNG_INFO_PLTE || colour_count < 1) {
    SetError(error, path, "a palette PNG without a palette");
    return false;
  }

  size_t row_bytes = 0;
  if (!SetUnpacking(read.png(), read.info(), &row_bytes)) {
    SetError(error, path, std::string("damaged PNG: ") + read.message());
    return false;
  }
  // Each row below gets exactly width bytes, so a longer row from libpng would run into the next
  // one, or past the buffer.
  if (row_bytes != width) {
    SetError(error, path, "unexpected row length " + std::to_string(row_bytes));
    return false;
  }
  std::vector<uint8_t> pixels(width * height);
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = pixels.data() + y * width;
  if (!ReadRows(read.png(), rows.data())) {
    SetError(error, path, std::string("damaged PNG: ") + read.message());
    return false;
  }
  // The bit depth can carry values that the palette lacks: with 5 colours at depth 4, a pixel can
  // still be 15.
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i] >= colour_count) {
      SetError(error, path,
               "pixel (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ") has colour " +
                   std::to_string(pixels[i]) + ", past the palette of " + std::to_string(colour_count));
      return false;
    }
  }

  out->width = static_cast<int>(width);
  out->height = static_cast<int>(height);
  out->pixels = std::move(pixels);
  out->palette.resize(static_cast<size_t>(colour_count));
  for (int i = 0; i < colour_count; ++i) {
    out->palette[static_cast<size_t>(i)] = {colours[i].red, colours[i].green, colours[i].blue};
  }
  return true;
}

}  // namespace support
