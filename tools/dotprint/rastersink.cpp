/*
 * Collects each page's dots in a spool and sends the page to the output only when it is complete.
 * RasterPageSink::Open fixes the page header, plane order and widening tables and must come before
 * WriteBand, which builds the raster lines in the spool; Close then passes the spool to the
 * RasterPageStream shared by all pages. PageSpool keeps its bytes in memory blocks until the
 * budget is exceeded and in a temporary file from then on.
 */
#include "rastersink.h"

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace dotprint {
namespace {

// Colour space naming the inks of `components` (ascending channel numbers)
// and the order the planes go out in, as indexes into `components`.
cups_cspace_t SpaceOf(const std::vector<int>& components, std::vector<size_t>* order) {
  order->clear();
  for (size_t i = 0; i < components.size(); ++i) order->push_back(i);
  const std::vector<int> k = {3}, cmy = {0, 1, 2}, cmyk = {0, 1, 2, 3}, six = {0, 1, 2, 3, 4, 5};
  if (components == k) return CUPS_CSPACE_K;
  if (components == cmy) return CUPS_CSPACE_CMY;
  if (components == cmyk) return CUPS_CSPACE_CMYK;
  if (components == six) {
    *order = {3, 0, 1, 2, 4, 5};  // black first
    return CUPS_CSPACE_KCMYcm;
  }
  // Any other set is named by its ink count alone: two inks give DEVICE1 + 1, the two-colour
  // device space.
  return static_cast<cups_cspace_t>(CUPS_CSPACE_DEVICE1 + static_cast<int>(components.size()) - 1);
}

// The channel number picks the letter: 0 is C, 3 is K, 4 is c. The mask keeps the index within the
// eight letters.
char LetterOf(int component) { return "CMYKcmk8"[component & 7]; }

}  // namespace

PageSpool::~PageSpool() {
  if (file_ != nullptr) std::fclose(file_);
}

// Returns room for `length` bytes, to be filled and then passed to Commit before the next call;
// null on failure. In file mode the room is a staging buffer reused by every call.
unsigned char* PageSpool::Next(size_t length) {
  // With a budget of 100 and 90 bytes held, asking for 20 spills, since 110 > 100. Once a file
  // exists the budget no longer matters.
  if (file_ == nullptr && size_ + length > budget_ && !Spill()) return nullptr;
  if (file_ != nullptr) {
    if (stagingBytes_ < length) {
      staging_.reset();
      unsigned char* room = new (std::nothrow) unsigned char[length];
      if (room == nullptr) {
        errno = ENOMEM;
        return nullptr;
      }
      staging_.reset(room);
      stagingBytes_ = length;
    }
    return staging_.get();
  }
  // Room is always contiguous, so a tail too short for `length` stays unused: a 64 KiB block takes
  // two lines of 30000 bytes and leaves 5536. Readers must therefore go by size, not capacity.
  if (blocks_.empty() || blocks_.back().capacity - blocks_.back().size < length) {
    // Blocks grow with the page, so a small page takes little and a large
    // one is never copied to grow: 64 KiB, doubling up to 4 MiB (or what
    // `length` needs).
    const size_t last = blocks_.empty() ? 0 : blocks_.back().capacity;
    const size_t capacity =
        std::max(length, std::clamp(2 * last, size_t{1} << 16, size_t{1} << 22));
    unsigned char* bytes = new (std::nothrow) unsigned char[capacity];
    if (bytes == nullptr) {
      errno = ENOMEM;
      return nullptr;
    }
    blocks_.push_back({std::unique_ptr<unsigned char[]>(bytes), 0, capacity});
  }
  return blocks_.back().bytes.get() + blocks_.back().size;
}

// Takes the length given to Next; bytes not committed are not part of the page.
bool PageSpool::Commit(size_t length) {
  size_ += length;
  if (file_ != nullptr) return std::fwrite(staging_.get(), 1, length, file_) == length;
  blocks_.back().size += length;
  return true;
}

bool PageSpool::Append(const unsigned char* bytes, size_t length) {
  unsigned char* room = Next(length);
  if (room == nullptr) return false;
  if (length > 0) std::memcpy(room, bytes, length);
  return Commit(length);
}

bool PageSpool::Spill() {
  file_ = std::tmpfile();
  if (file_ == nullptr) return false;
  // setvbuf must come before the first write. The 1 MiB buffer gathers the many line-sized writes
  // of Commit.
  std::setvbuf(file_, nullptr, _IOFBF, size_t{1} << 20);
  for (const Block& block : blocks_) {
    if (std::fwrite(block.bytes.get(), 1, block.size, file_) != block.size) return false;
  }
  blocks_.clear();
  blocks_.shrink_to_fit();
  return true;
}

namespace {

// write may take only part of the bytes, for example on a pipe, so the loop goes on from where it
// stopped; an interrupted call is repeated.
bool WriteAll(int fd, const unsigned char* p, size_t length, std::string* error) {
  while (length > 0) {
    const ssize_t put = write(fd, p, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *error = std::string("cannot write the page: ") + std::strerror(errno);
      return false;
    }
    p += put;
    length -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool PageSpool::WriteTo(int fd, std::string* error) {
  if (file_ == nullptr) {
    for (const Block& block : blocks_) {
      if (!WriteAll(fd, block.bytes.get(), block.size, error)) return false;
    }
    return true;
  }
  // sendfile and read use the descriptor, not the FILE, so buffered bytes must be flushed and the
  // offset set to the start first.
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    *error = std::string("cannot read back the encoded page: ") + std::strerror(errno);
    return false;
  }
  // The kernel copies the page file; plain reads and writes where it cannot.
  const int from = fileno(file_);
  for (;;) {
    // With a null offset sendfile advances the file's own position, so each turn continues after
    // the last, and the read loop below can take over without repeating or losing bytes.
    const ssize_t sent = sendfile(fd, from, nullptr, size_t{1} << 30);
    if (sent > 0) continue;
    if (sent == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EINVAL && errno != ENOSYS) {
      *error = std::string("cannot write the page: ") + std::strerror(errno);
      return false;
    }
    break;
  }
  std::vector<unsigned char> buffer(size_t{1} << 20);
  for (;;) {
    const ssize_t got = read(from, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::string("cannot read back the encoded page: ") + std::strerror(errno);
      return false;
    }
    if (!WriteAll(fd, buffer.data(), static_cast<size_t>(got), error)) return false;
  }
}

// The sync bytes belong at the start of the stream only, so those of the first page are written
// and those of later pages dropped.
bool RasterPageStream::AddPage(PageSpool* page, const unsigned char* sync, std::string* error) {
  if (!started_ && !WriteAll(fd_, sync, 4, error)) return false;
  started_ = true;
  return page->WriteTo(fd_, error);
}

RasterPageSink::RasterPageSink(RasterPageStream* out, const cups_page_header2_t& input,
                               unsigned xdpi, unsigned ydpi, uint32_t setIdentifier, int modelId,
                               size_t memoryBudget)
    : out_(out), header_(input), spool_(memoryBudget) {
  // The header starts as a copy of the input's, so fields set neither here nor in Open pass
  // through unchanged.
  header_.HWResolution[0] = xdpi;
  header_.HWResolution[1] = ydpi;
  header_.cupsInteger[0] = setIdentifier;
  header_.cupsInteger[1] = static_cast<unsigned>(modelId);
}

RasterPageSink::~RasterPageSink() = default;

// libcups' write callback: the first bytes fill sync_ and the rest goes to the spool, even when
// one call holds both. This keeps the sync word apart for AddPage.
ssize_t RasterPageSink::Spool(void* context, unsigned char* bytes, size_t length) {
  RasterPageSink& sink = *static_cast<RasterPageSink*>(context);
  const size_t skip = std::min(sizeof sink.sync_ - sink.syncBytes_, length);
  std::memcpy(sink.sync_ + sink.syncBytes_, bytes, skip);
  sink.syncBytes_ += skip;
  // The blocks themselves are allocated without throwing, but the vector that lists them can still
  // throw as it grows.
  try {
    if (!sink.spool_.Append(bytes + skip, length - skip)) return -1;
  } catch (const std::bad_alloc&) {  // never through libcups' frames
    errno = ENOMEM;
    return -1;
  }
  return static_cast<ssize_t>(length);
}

bool RasterPageSink::Open(const DotLayout& layout, std::string* error) {
  std::vector<int> components;
  int bits = 0;
  bool pairs = false;
  for (const DotPlane& p : layout.planes) {
    components.push_back(p.component);
    // A dot pair counts as 1 bit because each half dot becomes a column of its own: 1000 two-bit
    // pairs turn into 2000 one-bit columns, the same 250 bytes.
    bits = std::max(bits, p.twoDots ? 1 : p.bits);
    pairs = pairs || p.twoDots;
  }
  if (components.empty() || components.size() > 15) {
    *error = "a raster page takes 1 to 15 inks, not " + std::to_string(components.size());
    return false;
  }
  for (const DotPlane& p : layout.planes) {
    if (pairs && !p.twoDots) {
      *error = "double width with " + std::to_string(p.bits) + "-bit " + p.ink +
               " dots: a raster page holds dot pairs only when every ink prints them";
      return false;
    }
  }
  const unsigned width = static_cast<unsigned>(layout.width) * (pairs ? 2u : 1u);
  const cups_cspace_t space = SpaceOf(components, &order_);
  header_.cupsWidth = width;
  header_.cupsHeight = static_cast<unsigned>(layout.height);
  header_.cupsBitsPerColor = static_cast<unsigned>(bits);
  header_.cupsBitsPerPixel = static_cast<unsigned>(bits);
  header_.cupsColorOrder = CUPS_ORDER_BANDED;
  header_.cupsColorSpace = space;
  header_.cupsNumColors = static_cast<unsigned>(components.size());
  // Planes are padded to whole bytes: 1001 columns of 1 bit take 126 bytes.
  planeBytes_ = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  header_.cupsBytesPerLine = static_cast<unsigned>(planeBytes_ * components.size());
  std::string letters;
  for (size_t i : order_) letters += LetterOf(components[i]);
  std::snprintf(header_.cupsMarkerType, sizeof header_.cupsMarkerType, "%s", letters.c_str());

  // Narrower planes widen value by value: a table of what each input byte becomes.
  widen_.clear();
  // Indexed by the source's bits per dot, 1 to 8, so planes of equal depth share one table.
  wide_.assign(9, {});
  for (size_t i : order_) {
    const DotPlane& p = layout.planes[i];
    const int from = p.twoDots ? 1 : p.bits;
    const int ratio = bits / from;
    widen_.push_back(ratio);
    if (ratio == 1 || !wide_[static_cast<size_t>(from)].empty()) continue;
    std::vector<uint8_t>& table = wide_[static_cast<size_t>(from)];
    table.assign(256 * static_cast<size_t>(ratio), 0);
    const int perByte = 8 / from, mask = (1 << from) - 1;
    for (int b = 0; b < 256; ++b) {
      for (int k = 0; k < perByte; ++k) {
        // The number is kept, not scaled: going from 1 to 2 bits, input byte 0x80 has value 1
        // first, shifted by 8 - 2 - 0 = 6, which gives output bytes 0x40 and 0x00.
        const int value = (b >> (8 - from * (k + 1))) & mask;
        const int outBit = k * bits;  // from the most significant bit of the output run
        uint8_t& out = table[static_cast<size_t>(b * ratio + outBit / 8)];
        out = static_cast<uint8_t>(out | (value << (8 - bits - outBit % 8)));
      }
    }
  }
  lineBytes_ = header_.cupsBytesPerLine;
  // libcups encodes the header; the lines of an uncompressed page follow it
  // as they are, so they are assembled in the spool itself.
  cups_raster_t* encoder = cupsRasterOpenIO(Spool, this, CUPS_RASTER_WRITE);
  // Spool runs inside these calls, so the header is in the page spool before WriteBand adds the
  // first line.
  const bool encoded = encoder != nullptr && cupsRasterWriteHeader2(encoder, &header_) != 0;
  if (encoder != nullptr) cupsRasterClose(encoder);
  if (!encoded) {
    *error = std::string("cannot encode the page header: ") + cupsRasterErrorString();
    return false;
  }
  return true;
}

bool RasterPageSink::WriteBand(const uint8_t* const* rows, const size_t* strides, int count,
                               std::string* error) {
  for (int r = 0; r < count; ++r) {
    uint8_t* const line = spool_.Next(lineBytes_);
    if (line == nullptr) {
      *error = std::string("cannot spool the page: ") + std::strerror(errno);
      return false;
    }
    uint8_t* out = line;
    for (size_t o = 0; o < order_.size(); ++o, out += planeBytes_) {
      const size_t i = order_[o];
      const uint8_t* in = rows[i] + strides[i] * static_cast<size_t>(r);
      const int ratio = widen_[o];
      if (ratio == 1) {
        std::memcpy(out, in, planeBytes_);
        continue;
      }
      // Output bits divided by the ratio give back the source bits: 8 / 4 selects the table for
      // 2-bit dots.
      const std::vector<uint8_t>& table =
          wide_[static_cast<size_t>(header_.cupsBitsPerColor) / static_cast<size_t>(ratio)];
      const size_t inBytes = strides[i];
      size_t n = 0;
      for (size_t x = 0; x < inBytes; ++x) {
        // A stride may be longer than the row's dots need; the limit on n keeps the surplus out of
        // the next plane.
        for (int k = 0; k < ratio && n < planeBytes_; ++k, ++n) {
          out[n] = table[static_cast<size_t>(in[x]) * static_cast<size_t>(ratio) +
                         static_cast<size_t>(k)];
        }
      }
    }
    if (!spool_.Commit(lineBytes_)) {
      *error = std::string("cannot spool the page: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// No byte of the page reaches the output before this call, so a page that fails earlier leaves
// only whole pages in the stream.
bool RasterPageSink::Close(std::string* error) { return out_->AddPage(&spool_, sync_, error); }

}  // namespace dotprint
