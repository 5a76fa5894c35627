// The IDs that the creates of one run of Terraform were answered with, kind by kind, shared by the
// run's provider processes.
//
// Terraform starts one plugin process per provider configuration, so two configurations on one
// account (two aliases, two access keys) apply side by side in processes that know nothing of each
// other. A create whose answer is lost names the objects new since its listing as candidates for
// import; an object that another create of the run was answered with is that create's, under
// whichever configuration it ran, and must never be offered. The processes of a run share a folder
// of that run (plugin::os::HostRunFolder): each answer is one line appended to its kind's file
// there, before the create returns, and a lost create reads the file when it names its
// candidates. Without a folder the IDs are this process's alone.
//
// An ID names one object only where it was handed out: the cloud hands out IDs per service endpoint
// and region (two regions may each hand out "eip-1"), so each answer is noted under its place, and
// a lost create reads only the answers of its own place: another region's answer rules nothing
// out there. Within a place each answer also names its caller (a digest of the access key, as the
// name ledger's notes do), and the two are read apart (Answers): an ID that this caller was
// answered with is its own create's object, never a candidate of its lost creates. One that
// another caller of the place was answered with is never offered either (two keys of one account
// list the same objects: it is that configuration's), but a lost create names it apart rather
// than rule it out, as a key of another account lists objects of its own, and one of those may
// hold the same ID.
//
// The folder is the user's alone (made 0700, checked with lstat and its owner); in it a kind's file
// is opened without following a link and used only when it is a plain file of this user's with no
// other name (no hard link), so that nothing outside the folder is ever read or written. A line is
// the ID and its caller in hexadecimal (any text makes a line) written with one append, so that
// lines from several processes never mix; a reader takes only whole lines. Writing costs one append
// per answer, reading one read of the kind's file, made only when a lost create names candidates.
// The files are read and written through plugin::os (a port to another system ports that alone).
//
// A create whose answer is lost lists what it could have made; a create of the run that was on the
// wire meanwhile may have made an object that this listing shows before its answer arrives, and
// that object must not be offered either. So each create marks itself on the wire (a file of its
// own in the folder, Depart) until its answer is noted, and a lost create, once its listing is
// back, waits for every create of its kind and place that is marked then (AwaitFlights) before it
// reads the answers: a create of the run that could be in the listing has its answer by then, or
// the lost create's own cleanup budget has run out, or the process that marked it has ended. A
// mark holds what its create sent (a note the caller writes), so that where the wait ends with
// creates still on the wire, the lost create learns what each of them may have made.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"

namespace skelvane::schema {

// The folder that the plugin processes started by this run of the host share, under the prefix
// `prefix` (the system's temporary folder), made on the first call of the function; nullopt where
// there is none (no host, or a folder that is not the user's alone).
std::function<std::optional<std::string>()> HostRunFolder(std::string prefix);

// Where the answers of a process's creates hold: `place` names where the cloud hands out the IDs
// (the service endpoint and the region), `caller` who asked there (a digest of the access key,
// never the key). Texts that name them alike in every process of the run; empty: one place.
struct AnswerScope {
  std::string place = {};
  std::string caller = {};
};

// The IDs that the run's creates of a kind were answered with in one place (each once).
struct Answers {
  std::vector<std::string> own;     // by this process's caller
  std::vector<std::string> others;  // by the run's other callers of the place, not by this one
};

class AnsweredIds {
 public:
  // `folder` gives the run's shared folder on first use (unset, or nullopt: this process alone);
  // `scope` is where this process's creates are answered.
  explicit AnsweredIds(std::function<std::optional<std::string>()> folder = {},
                       AnswerScope scope = {});

  // A create of `kind` (a text that names the kind in every process of the run) was answered with
  // `id`.
  void Add(std::string_view kind, std::string_view id);

  // The IDs that the run's creates of `kind` were answered with so far in this process's place,
  // in every process of the run.
  Answers Of(std::string_view kind) const;

  // A create of a kind on the wire, from its request until its answer is noted (Add): it ends when
  // dropped. Movable only.
  class Flight {
   public:
    Flight() = default;
    Flight(Flight&& other) noexcept { *this = std::move(other); }
    Flight& operator=(Flight&& other) noexcept;
    ~Flight() { End(); }
    void End();

   private:
    friend class AnsweredIds;
    const AnsweredIds* ids_ = nullptr;
    std::string kind_;
    std::string name_;  // its mark in the folder ("": none)
    uint64_t number_ = 0;
  };
  // Marks a create of `kind` on the wire; `note` says what it sent (any text), for the lost
  // creates whose wait for it ends first.
  Flight Depart(std::string_view kind, std::string_view note = {});

  // What a wait for the creates on the wire found.
  struct Waited {
    size_t count = 0;  // the creates it waited for
    // The notes of those still on the wire when it ended (its context ended first).
    std::vector<std::string> unanswered = {};
  };
  // Waits until every create of `kind` in this process's place that is on the wire now, in every
  // process of the run (`own` aside), has its answer noted, or `ctx` ends (it wakes within a
  // fraction of a second of that). With `may_matter`, only for those whose note it holds may
  // matter to the caller (what they sent could have made what it judges).
  Waited AwaitFlights(const Context& ctx, std::string_view kind, const Flight* own,
                      const std::function<bool(std::string_view note)>& may_matter = {}) const;

 private:
  const std::optional<std::string>& Folder() const;
  std::string PathOf(std::string_view kind) const;
  // The start of the marks of `kind`'s creates on the wire.
  std::string FlightPrefix(std::string_view kind) const;
  // The creates of `kind` on the wire now, but `own`: marks in the folder, or numbers of this
  // process alone.
  std::set<std::string> Flying(std::string_view kind, const Flight* own) const;
  // The note of the create on the wire `flying` (a name Flying gave); nullopt once it has ended.
  std::optional<std::string> NoteOf(std::string_view kind, const std::string& flying) const;

  std::function<std::optional<std::string>()> folder_fn_;
  AnswerScope scope_;
  mutable std::once_flag folder_once_;
  mutable std::optional<std::string> folder_;
  mutable std::mutex mu_;
  std::map<std::string, std::vector<std::string>, std::less<>> own_;  // guarded by mu_
  // This process's creates on the wire, where there is no folder, with their notes.
  mutable std::map<std::string, std::map<uint64_t, std::string>, std::less<>>
      flying_;  // guarded by mu_
};

}  // namespace skelvane::schema
