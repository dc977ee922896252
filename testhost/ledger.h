// The ledger: every object the host hands out, with its reference count and a
// short history, so tests can prove that a call leaked or over-released nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace th {

enum class Kind { Picture, Graphics, MemoryBlock, String, Instance, FolderItem };
const char* kindName(Kind k);

class Ledger {
public:
    struct Snapshot {
        std::map<const void*, int> refs;
    };

    // Bookkeeping, used by the host's services.
    void add(const void* obj, Kind kind, const std::string& by);
    // False (and an error recorded) when obj is not alive.
    bool retain(const void* obj, const std::string& by);
    // The count left, or -1 (error recorded) when obj is not alive.
    int release(const void* obj, const std::string& by);
    void note(const void* obj, const std::string& event);
    void remove(const void* obj);  // the object has been destroyed
    void error(const std::string& message);
    // An error about obj, with its history appended.
    void error(const void* obj, const std::string& message);

    // Queries for tests.
    bool alive(const void* obj) const;
    int refCount(const void* obj) const;  // 0 when not alive
    // A number that tells apart objects made at the same address; 0 when not alive.
    uint64_t serial(const void* obj) const;
    bool kindOf(const void* obj, Kind* kind) const;
    std::vector<const void*> liveObjects() const;
    size_t liveCount() const { return live_.size(); }
    std::string history(const void* obj) const;
    const std::vector<std::string>& errors() const { return errors_; }
    void clearErrors() { errors_.clear(); }
    // Objects destroyed so far; only the last few keep their histories, so
    // the ledger stays the same size over millions of calls.
    uint64_t destroyedCount() const { return destroyed_; }

    Snapshot snapshot() const;
    // Empty when, compared with the snapshot, every object alive then is alive
    // now with the same count, and the only new objects are `expected`, each
    // with one reference.  Otherwise a description of every difference.
    std::string diffSince(const Snapshot& snap, std::initializer_list<const void*> expected = {}) const;
    std::string diffSince(const Snapshot& snap, const std::vector<const void*>& expected) const;
    bool onlyNewSince(const Snapshot& snap, std::initializer_list<const void*> expected = {}) const {
        return diffSince(snap, expected).empty();
    }
    // Empty when no error was recorded; otherwise the errors, one a line.
    std::string errorText() const;

private:
    struct Entry {
        Kind kind;
        int refs = 0;
        uint64_t serial = 0;
        std::vector<std::string> history;
    };
    static void push(Entry& e, const std::string& event);
    std::map<const void*, Entry> live_;
    std::deque<std::pair<const void*, Entry>> recentlyDestroyed_;  // newest last, a few only
    uint64_t destroyed_ = 0;
    std::vector<std::string> errors_;
    uint64_t serial_ = 0;
};

}  // namespace th
