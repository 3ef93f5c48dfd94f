#pragma once
// The journal of an in-place publication: a plain file "{name}.journal" in
// ".quarvel/staging", locked (flock) by the live run that writes it, holding
// one JSON document per line: what the publication is about to do first,
// then one line per step taken. A run killed half way leaves it unlocked,
// and the next command reads it to put the asset's files back as they were
// (see repair_interrupted_publications). A journal appears under its name
// already locked (it is written under a temporary name first), so it is
// never taken for a dead run's.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel_project::project::inline catalog {

namespace fs = std::filesystem;

inline constexpr std::string_view kJournalSuffix = ".journal";

class PublicationJournal {
 public:
  PublicationJournal() = default;
  // "{folder}/{name}.journal" with its first line; EEXIST (std::system_error)
  // when that journal exists already.
  static PublicationJournal start(const fs::path& folder, const std::string& name, std::string_view first_line);
  PublicationJournal(PublicationJournal&& other) noexcept;
  PublicationJournal& operator=(PublicationJournal&& other) noexcept;
  PublicationJournal(const PublicationJournal&) = delete;
  PublicationJournal& operator=(const PublicationJournal&) = delete;
  // Unlocks it: a journal not finished stays for the next command.
  ~PublicationJournal();

  bool active() const { return fd_ >= 0; }
  const fs::path& path() const { return path_; }
  // One more line, written before the step it names.
  void append(std::string_view line);
  // The publication is settled: the journal goes.
  void finish();

 private:
  fs::path path_;
  int fd_ = -1;
};

// A journal no live run holds, taken over to be settled: its lines (a torn
// last line left out), and the lock until `finish`.
class AbandonedJournal {
 public:
  // None when the journal is held by a live run, or gone. One that another
  // command is settling just now is waited for (that command's work is what
  // a reader must see), up to `wait_ms`.
  static bool take(const fs::path& journal, AbandonedJournal& out, int wait_ms = 30000);
  AbandonedJournal() = default;
  AbandonedJournal(AbandonedJournal&& other) noexcept;
  AbandonedJournal& operator=(AbandonedJournal&& other) noexcept;
  AbandonedJournal(const AbandonedJournal&) = delete;
  AbandonedJournal& operator=(const AbandonedJournal&) = delete;
  ~AbandonedJournal();

  const std::vector<std::string>& lines() const { return lines_; }
  void finish();

 private:
  fs::path path_;
  int fd_ = -1;
  std::vector<std::string> lines_;
};

}  // namespace quarvel_project::project::inline catalog
