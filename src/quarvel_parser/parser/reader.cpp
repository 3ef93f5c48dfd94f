#include "quarvel_parser/parser/reader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarvel_core/asset/aliases.hpp"
#include "quarvel_core/error.hpp"
#include "quarvel_parser/parser/data.hpp"
#include "quarvel_parser/parser/sections.hpp"
#include "quarvel_platform/hash/siphash.hpp"
#include "quarvel_platform/memory/huge_pages.hpp"
#include "quarvel_platform/parallel/parallel.hpp"
#include "quarvel_platform/process/sigbus.hpp"
#include "quarvel_platform/text/utf8.hpp"

namespace quarvel_parser::parser {

namespace test_hooks {
std::function<void(const std::filesystem::path&)> after_mapping;
}  // namespace test_hooks

namespace memory = quarvel_platform::memory;
namespace parallel = quarvel_platform::parallel;

using quarvel_core::LasError;
using quarvel_core::asset::derive_index_kind;
using quarvel_core::asset::IndexDescriptor;
using quarvel_core::asset::IssueSeverity;
namespace text = quarvel_platform::text;

namespace {

std::string version_text(const std::optional<double>& vers) {
  return vers ? LasValue(*vers).display_string() : std::string("unknown");
}

}  // namespace

LasFile parse_las_text(const DecodedText& decoded, const Provenance& provenance, const ReadOptions& options,
                       DataKept kept) {
  return parse_las_text(decoded.text, decoded.encoding, provenance, options, kept);
}

LasFile parse_las_text(std::string_view text, const std::string& encoding, const Provenance& provenance,
                       const ReadOptions& options, DataKept kept) {
  std::vector<IngestIssue> issues;
  std::vector<SectionCapture> captures = capture_sections(text, issues, /*defer_data=*/true);

  for (const auto& c : captures)
    if (c.kind == SectionKind::Las3Group)
      throw LasError::unsupported("LAS 3 section groups are present. This implementation handles non-v3 LAS only.");

  const MnemonicCase rule = options.mnemonic_case;
  SectionItems<HeaderItem> version(rule);
  for (const auto& c : captures)
    if (c.kind == SectionKind::Version) {
      version = parse_header_section(c, "Version", std::nullopt, options, issues);
      break;
    }
  std::optional<double> las_version;
  if (const HeaderItem* vers = version.get("VERS")) las_version = vers->value.as_f64();

  SectionItems<HeaderItem> well(rule), params(rule);
  SectionItems<CurveItem> curves(rule);
  std::string other;
  std::map<std::string, std::string> extra_sections;
  const SectionCapture* data = nullptr;
  for (const auto& c : captures) {
    switch (c.kind) {
      case SectionKind::Version: break;
      case SectionKind::Well: well = parse_header_section(c, "Well", las_version, options, issues); break;
      case SectionKind::Curve: curves = parse_curve_section(c, options, issues); break;
      case SectionKind::Parameter: params = parse_header_section(c, "Parameter", las_version, options, issues); break;
      case SectionKind::Other: other = join_body(c); break;
      case SectionKind::Data: data = &c; break;
      default: {
        std::string key = extra_section_key(c.header_line);
        extra_sections.insert_or_assign(std::move(key), join_body(c));
        issues.push_back({IssueSeverity::Warning, "UNKNOWN_SECTION",
                          fmt::format("preserving unknown section '{}'", text::trim(c.header_line)), c.line_number});
        break;
      }
    }
  }
  if (curves.is_empty()) throw LasError::parse("no curve section could be parsed from the LAS file");

  std::string las_version_text = version_text(las_version);
  std::string wrap_mode = "NO";
  if (const HeaderItem* wrap = version.get("WRAP")) {
    std::string w = wrap->value.display_string();
    if (!text::trim(w).empty()) wrap_mode = std::move(w);
  }
  static const SectionCapture kNoData;
  const SectionCapture& data_capture = data ? *data : kNoData;
  std::string delimiter;
  if (const HeaderItem* dlm = version.get("DLM")) delimiter = dlm->value.display_string();
  else delimiter = infer_capture_delimiter(data_capture);
  std::optional<double> header_null;
  if (const HeaderItem* null_item = well.get("NULL")) header_null = null_item->value.as_f64();

  std::vector<CompiledSubstitution> substitutions = compile_read_substitutions(options.read_policy);
  std::vector<ResolvedNullRule> null_rules = resolve_null_rules(options.null_policy, header_null);
  // With comma-delimited data the decimal-comma substitution would glue
  // neighbouring fields together ("1,2,3" into "1.2,3"), so it does not run.
  if (text::eq_ignore_ascii_case(text::trim(delimiter), "COMMA"))
    std::erase_if(substitutions, [](const CompiledSubstitution& s) { return s.builtin == 0; });

  std::vector<std::string> keys = curves.keys();
  bool wrapped = text::eq_ignore_ascii_case(wrap_mode, "YES");
  auto& items = curves.as_mut_slice();
  std::size_t row_count = 0;
  if (kept == DataKept::Cells) {
    auto columns =
        parse_data_capture(data_capture, keys, delimiter, wrapped, substitutions, null_rules, options, issues);
    for (std::size_t i = 0; i < items.size(); ++i) items[i].data = std::move(columns[i]);
    row_count = items.front().data.size();
  } else {
    row_count =
        count_data_capture_rows(data_capture, keys, delimiter, wrapped, substitutions, null_rules, options, issues);
  }

  const CurveItem& index_curve = items.front();
  LasFile file;
  file.index_unit = options.index_unit ? options.index_unit : detect_index_unit(index_curve, well);
  file.summary.source_path = provenance.source_path;
  file.summary.original_filename = provenance.original_filename;
  file.summary.source_fingerprint = provenance.source_fingerprint;
  file.summary.las_version = std::move(las_version_text);
  file.summary.wrap_mode = std::move(wrap_mode);
  file.summary.delimiter = std::move(delimiter);
  file.summary.row_count = row_count;
  file.summary.curve_count = items.size();
  file.summary.issue_count = issues.size();
  file.index = IndexDescriptor{index_curve.mnemonic, index_curve.original_mnemonic, index_curve.unit,
                               derive_index_kind(index_curve.mnemonic)};
  file.provenance = provenance;
  file.encoding = encoding;
  file.version = std::move(version);
  file.well = std::move(well);
  file.params = std::move(params);
  file.curves = std::move(curves);
  file.other = std::move(other);
  file.extra_sections = std::move(extra_sections);
  file.issues = std::move(issues);
  return file;
}

namespace {

// The fingerprint's hash of a buffer being read, taken on a thread of its
// own as the reads land, in order: the hash is one long serial chain, and
// this way it runs beside the reads (and the parse after them) instead of
// after them.
class ReadHasher {
 public:
  ReadHasher(ByteScanner& scanner, const char* data)
      : scanner_(scanner), data_(data), thread_([this] { run(); }) {}
  ReadHasher(const ReadHasher&) = delete;
  ReadHasher& operator=(const ReadHasher&) = delete;
  ~ReadHasher() { finish(); }

  // The first `n` bytes of the buffer are in.
  void ready(std::size_t n) {
    state_.store(n, std::memory_order_release);
    state_.notify_one();
  }
  // No more bytes come to the buffer: returns once all that came are hashed.
  void finish() {
    if (!thread_.joinable()) return;
    state_.store(state_.load(std::memory_order_relaxed) | kDone, std::memory_order_release);
    state_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::uint64_t kDone = std::uint64_t{1} << 63;

  void run() {
    std::uint64_t hashed = 0;
    for (;;) {
      const std::uint64_t state = state_.load(std::memory_order_acquire);
      const std::uint64_t in = state & ~kDone;
      if (in > hashed) {
        scanner_.add_hash(std::string_view(data_ + hashed, static_cast<std::size_t>(in - hashed)));
        hashed = in;
        continue;
      }
      if (state & kDone) return;
      state_.wait(state, std::memory_order_acquire);
    }
  }

  ByteScanner& scanner_;
  const char* data_;
  std::atomic<std::uint64_t> state_{0};  // bytes in, and kDone
  std::thread thread_;
};

// The file's bytes, each piece scanned as soon as it is read, while it is
// still in the cache: no pass of its own over the whole text. The byte
// classes are taken here; the hash too for a small file, for a large one by
// `hasher`, left running over the returned buffer (which must stay where it
// is until the hasher is finished).
std::string read_whole_file(const std::filesystem::path& path, ByteScanner& scanner,
                            std::optional<ReadHasher>& hasher) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw LasError::os(errno);
  struct FdGuard {
    int fd;
    ~FdGuard() { ::close(fd); }
  } guard{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw LasError::os(errno);
  if (S_ISDIR(st.st_mode)) throw LasError::os(EISDIR);
  // Read straight into the buffer; a file that changes size while being
  // read is still read to its end.
  std::string bytes;
  if (st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    memory::reserve_large(bytes, size, memory::Prefault::No);
    // Faulted in up front, for a large file stretch by stretch on the pool
    // (stretches on 8 MiB boundaries): the system clears every fresh page,
    // work worth sharing.
    constexpr std::uintptr_t kStretch = std::uintptr_t{8} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data()), end = begin + size;
    const std::uintptr_t first_cut = (begin + kStretch) & ~(kStretch - 1);
    const std::size_t stretches = end <= first_cut ? 1 : 2 + (end - first_cut - 1) / kStretch;
    auto stretch = [&](std::size_t k) {
      const std::uintptr_t from = k == 0 ? begin : first_cut + (k - 1) * kStretch;
      const std::uintptr_t to = std::min(end, first_cut + k * kStretch);
      memory::prefault_pages(reinterpret_cast<void*>(from), to - from);
    };
    if (stretches == 1) stretch(0);
    else parallel::parallel_for(std::size_t{0}, stretches, stretch);
    bytes.resize(size);
  }
  // A hashing thread only pays for itself on a large file.
  if (bytes.size() >= (std::size_t{4} << 20)) hasher.emplace(scanner, bytes.data());
  // Pieces small enough to stay in the core's cache between the read and
  // the scan.
  constexpr std::size_t kPiece = std::size_t{1} << 19;
  std::size_t have = 0;
  // The hasher reads the buffer: it ends before a failure lets the buffer go.
  struct StopOnFailure {
    std::optional<ReadHasher>& hasher;
    int failures = std::uncaught_exceptions();
    ~StopOnFailure() {
      if (std::uncaught_exceptions() > failures) hasher.reset();
    }
  } stop_on_failure{hasher};
  for (;;) {
    char spare[4096];
    bool full = have == bytes.size();
    // Once the expected size is in, probe for more through a small buffer
    // so a file of the stated size is never copied into a larger one.
    ssize_t got = full ? ::read(fd, spare, sizeof spare)
                       : ::read(fd, bytes.data() + have, std::min(kPiece, bytes.size() - have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw LasError::os(errno);
    }
    if (got == 0) break;
    if (full) {
      // The buffer may move: the hashing thread ends first, the rest is
      // hashed here.
      if (hasher) {
        hasher->finish();
        hasher.reset();
      }
      bytes.append(spare, static_cast<std::size_t>(got));
    }
    const std::string_view piece(bytes.data() + have, static_cast<std::size_t>(got));
    scanner.add_classes(piece);
    have += static_cast<std::size_t>(got);
    if (hasher) hasher->ready(have);
    else scanner.add_hash(piece);
  }
  // Never longer than reserved: the buffer stays.
  bytes.resize(have);
  return bytes;
}

std::uint64_t now_unix_seconds() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

// Mappings of LAS files being read. A file truncated meanwhile faults with
// SIGBUS on a read of a page it lost: the handler puts zero pages over the
// rest of that mapping and marks it, so the read goes on over zeros, and its
// result is then dropped for a read of the file as it now is.
struct MappingSlot {
  std::atomic<const char*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> truncated{false};
};
constexpr std::size_t kMappingSlots = 16;
MappingSlot g_mapping_slots[kMappingSlots];
std::uintptr_t g_page_size = 4096;
struct sigaction g_previous_bus {};

void on_sigbus(int sig, siginfo_t* info, void* uctx) {
  const char* addr = static_cast<const char*>(info ? info->si_addr : nullptr);
  for (MappingSlot& slot : g_mapping_slots) {
    const char* begin = slot.begin.load(std::memory_order_acquire);
    const std::size_t size = slot.size.load(std::memory_order_acquire);
    if (!begin || addr < begin || addr >= begin + size) continue;
    const std::uintptr_t from = reinterpret_cast<std::uintptr_t>(addr) & ~(g_page_size - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + size + g_page_size - 1) & ~(g_page_size - 1);
    if (::mmap(reinterpret_cast<void*>(from), to - from, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) !=
        MAP_FAILED) {
      slot.truncated.store(true, std::memory_order_release);
      return;  // the read is retried, over zeros
    }
  }
  // Not ours.
  quarvel_platform::process::pass_sigbus_on(g_previous_bus, sig, info, uctx);
}

void install_sigbus_handler() {
  g_page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction sa {};
  sa.sa_sigaction = on_sigbus;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGBUS, &sa, &g_previous_bus);
}

// A large regular file, mapped from the page cache whole. Read into a
// buffer of its own, its pages would be fresh memory, cleared by the system
// and then filled: on a large file that costs more than the parse. Files
// that are small, not regular, growing or unmappable take the reading road,
// as does every file when all the slots are taken.
class MappedLasFile {
 public:
  static std::optional<MappedLasFile> open(const std::filesystem::path& path) {
    static std::once_flag once;
    std::call_once(once, install_sigbus_handler);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;  // the reading road reports it
    struct stat st {};
    std::optional<MappedLasFile> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kAtLeast) {
      const auto size = static_cast<std::size_t>(st.st_size);
      void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      if (p != MAP_FAILED) {
        out.emplace(static_cast<const char*>(p), size);
        // A file that grew since its size was taken is read to its end.
        char more;
        if (!out->slot_ || ::pread(fd, &more, 1, st.st_size) != 0) out.reset();
      }
    }
    ::close(fd);
    if (out && test_hooks::after_mapping) test_hooks::after_mapping(path);
    return out;
  }

  MappedLasFile(const char* data, std::size_t size) : data_(data), size_(size) {
    // The slot's size is 0 until the slot is ours: the handler matches no
    // address in it meanwhile.
    for (MappingSlot& slot : g_mapping_slots) {
      const char* none = nullptr;
      if (slot.begin.compare_exchange_strong(none, data, std::memory_order_acq_rel)) {
        slot.truncated.store(false, std::memory_order_release);
        slot.size.store(size, std::memory_order_release);
        slot_ = &slot;
        break;
      }
    }
  }
  MappedLasFile(MappedLasFile&& o) noexcept
      : data_(std::exchange(o.data_, nullptr)), size_(o.size_), slot_(std::exchange(o.slot_, nullptr)) {}
  MappedLasFile(const MappedLasFile&) = delete;
  MappedLasFile& operator=(const MappedLasFile&) = delete;
  MappedLasFile& operator=(MappedLasFile&&) = delete;
  ~MappedLasFile() {
    if (slot_) {
      slot_->size.store(0, std::memory_order_release);
      slot_->begin.store(nullptr, std::memory_order_release);
    }
    if (data_) ::munmap(const_cast<char*>(data_), size_);
  }

  std::string_view bytes() const { return {data_, size_}; }
  // Whether the file lost pages while they were read.
  bool truncated() const { return slot_->truncated.load(std::memory_order_acquire); }

 private:
  static constexpr off_t kAtLeast = off_t{4} << 20;
  const char* data_;
  std::size_t size_;
  MappingSlot* slot_ = nullptr;
};

// The document of bytes read whole, with the fingerprint of `scanner`'s
// hash (finished here where `hasher` runs it). `owned` is the buffer that
// holds the bytes when they have one of their own, which decoding may take
// over; mapped bytes are copied instead, and hashed meanwhile.
LasFile document_of(std::string_view bytes, std::string* owned, ByteScanner& scanner,
                    std::optional<ReadHasher>& hasher, const std::filesystem::path& path, const ReadOptions& options,
                    DataKept kept) {
  auto fingerprint = [&] {
    if (hasher) hasher->finish();
    return fingerprint_text(scanner.facts().fnv1a);
  };
  if (!decode_keeps_bytes(bytes, options, scanner.class_facts())) {
    // Decoding may let an owned buffer go: its hash is finished first;
    // neither step can fail once the other has run.
    std::string print = owned ? fingerprint() : std::string();
    std::optional<DecodedText> decoded;
    try {
      decoded = decode_owned_bytes(owned ? std::move(*owned) : std::string(bytes), options, scanner.class_facts());
    } catch (...) {
      hasher.reset();
      throw;
    }
    if (!owned) print = fingerprint();
    return parse_las_text(*decoded, Provenance::from_path(path, std::move(print), now_unix_seconds()), options,
                          kept);
  }
  // The text is the bytes unchanged, where they are (decoding names them
  // UTF-8): the hash goes on beside the parse, as both only read them.
  std::optional<LasFile> parsed;
  try {
    parsed = parse_las_text(bytes, "utf-8", Provenance::from_path(path, std::string(), now_unix_seconds()), options,
                            kept);
  } catch (...) {
    hasher.reset();  // before the bytes go
    throw;
  }
  LasFile file = std::move(*parsed);
  std::string print = fingerprint();
  file.summary.source_fingerprint = print;
  file.provenance.source_fingerprint = std::move(print);
  return file;
}

LasFile read_mapped_bytes(std::string_view bytes, const std::filesystem::path& path, const ReadOptions& options,
                          DataKept kept) {
  ByteScanner scanner;
  scanner.add_classes(bytes);
  // The hash is one serial chain: it runs on its own thread beside the
  // decoding or the parse.
  std::optional<ReadHasher> hasher;
  hasher.emplace(scanner, bytes.data());
  hasher->ready(bytes.size());
  return document_of(bytes, nullptr, scanner, hasher, path, options, kept);
}

// The mapped file read as the reading road reads it; nothing when the file
// was cut short meanwhile (whatever the read made of the zeros is dropped).
std::optional<LasFile> read_mapped(const MappedLasFile& mapped, const std::filesystem::path& path,
                                   const ReadOptions& options, DataKept kept) {
  try {
    std::optional<LasFile> file = read_mapped_bytes(mapped.bytes(), path, options, kept);
    if (mapped.truncated()) return std::nullopt;
    return file;
  } catch (...) {
    if (mapped.truncated()) return std::nullopt;
    throw;
  }
}

}  // namespace

LasFile read_path(const std::filesystem::path& path, const ReadOptions& options, DataKept kept) {
  if (const auto mapped = MappedLasFile::open(path))
    if (auto file = read_mapped(*mapped, path, options, kept)) return std::move(*file);
  ByteScanner scanner;
  std::optional<ReadHasher> hasher;
  std::string bytes = read_whole_file(path, scanner, hasher);
  return document_of(bytes, &bytes, scanner, hasher, path, options, kept);
}

LasFile import_las_file(const std::filesystem::path& path) { return read_path(path, ReadOptions{}); }

}  // namespace quarvel_parser::parser
