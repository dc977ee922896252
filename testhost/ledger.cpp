/*
 * Tracks objects by address alone, never dereferencing them, so a pointer that is already dead can
 * still be looked up and reported. An entry starts in add with one reference, retain and release
 * move its count, and remove shifts it from the live map to a bounded queue of the dead. Each of
 * these steps also appends to the entry's history, which error and diffSince later quote. Misuse
 * is collected as text rather than thrown, so the caller carries on and a test reads the errors
 * afterwards.
 */
#include "testhost/ledger.h"

#include <algorithm>
#include <cstdio>

namespace th {

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Picture: return "picture";
        case Kind::Graphics: return "graphics";
        case Kind::MemoryBlock: return "memoryblock";
        case Kind::String: return "string";
        case Kind::Instance: return "instance";
        case Kind::FolderItem: return "folderitem";
    }
    return "?";
}

namespace {
std::string addr(const void* p) {
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}
constexpr size_t kHistoryLength = 12;  // enough to see what happened last
constexpr size_t kRecentlyDestroyed = 64;  // histories kept for errors about the dead
}  // namespace

void Ledger::push(Entry& e, const std::string& event) {
    // At 12 events the second oldest goes, so a long history reads as the creation followed by the
    // latest 11 events, with a gap between them.
    if (e.history.size() >= kHistoryLength) e.history.erase(e.history.begin() + 1);  // keep the creation
    e.history.push_back(event);
}

uint64_t Ledger::serial(const void* obj) const {
    auto it = live_.find(obj);
    return it == live_.end() ? 0 : it->second.serial;
}

void Ledger::add(const void* obj, Kind kind, const std::string& by) {
    Entry& e = live_[obj];
    // Replaces whatever entry the address still had, so a reused address starts with a fresh
    // history. The serial is incremented before use: the first object gets 1, which leaves 0 free
    // to mean not alive.
    e = Entry{kind, 1, ++serial_, {}};
    push(e, "created by " + by + " (1)");
}

bool Ledger::retain(const void* obj, const std::string& by) {
    auto it = live_.find(obj);
    if (it == live_.end()) {
        error(obj, by + ": lock of an object that is not alive");
        return false;
    }
    ++it->second.refs;
    push(it->second, "locked by " + by + " (" + std::to_string(it->second.refs) + ")");
    return true;
}

int Ledger::release(const void* obj, const std::string& by) {
    auto it = live_.find(obj);
    if (it == live_.end()) {
        error(obj, by + ": release of an object that is not alive");
        return -1;
    }
    // Reaching zero does not end the entry: it stays live with count 0 until the caller, seeing
    // the returned 0, calls remove.
    --it->second.refs;
    push(it->second, "released by " + by + " (" + std::to_string(it->second.refs) + ")");
    return it->second.refs;
}

void Ledger::note(const void* obj, const std::string& event) {
    auto it = live_.find(obj);
    if (it != live_.end()) push(it->second, event);
}

void Ledger::remove(const void* obj) {
    auto it = live_.find(obj);
    if (it == live_.end()) return;
    push(it->second, "destroyed");
    ++destroyed_;
    // The entry is moved out, history included, so the erase below must come after this and
    // nothing may read it->second in between.
    recentlyDestroyed_.emplace_back(obj, std::move(it->second));
    if (recentlyDestroyed_.size() > kRecentlyDestroyed) recentlyDestroyed_.pop_front();
    live_.erase(it);
}

void Ledger::error(const std::string& message) { errors_.push_back(message); }

void Ledger::error(const void* obj, const std::string& message) {
    std::string h = history(obj);
    errors_.push_back(addr(obj) + ": " + message + (h.empty() ? " (never made by this host)" : "; history: " + h));
}

bool Ledger::alive(const void* obj) const { return live_.count(obj) != 0; }

int Ledger::refCount(const void* obj) const {
    auto it = live_.find(obj);
    return it == live_.end() ? 0 : it->second.refs;
}

bool Ledger::kindOf(const void* obj, Kind* kind) const {
    auto it = live_.find(obj);
    if (it == live_.end()) return false;
    *kind = it->second.kind;
    return true;
}

std::vector<const void*> Ledger::liveObjects() const {
    std::vector<std::pair<uint64_t, const void*>> order;
    for (const auto& [p, e] : live_) order.push_back({e.serial, p});
    // Serials are unique, so this gives creation order; the map itself runs in address order.
    std::sort(order.begin(), order.end());
    std::vector<const void*> out;
    for (const auto& o : order) out.push_back(o.second);
    return out;
}

std::string Ledger::history(const void* obj) const {
    const Entry* e = nullptr;
    // A live object wins over dead ones that had the same address; among the dead, the search runs
    // from the newest back.
    if (auto it = live_.find(obj); it != live_.end()) e = &it->second;
    else
        for (auto d = recentlyDestroyed_.rbegin(); d != recentlyDestroyed_.rend() && !e; ++d)
            if (d->first == obj) e = &d->second;
    if (!e) return "";
    std::string out = kindName(e->kind);
    for (const auto& h : e->history) out += "; " + h;
    return out;
}

Ledger::Snapshot Ledger::snapshot() const {
    Snapshot s;
    for (const auto& [p, e] : live_) s.refs[p] = e.refs;
    return s;
}

std::string Ledger::diffSince(const Snapshot& snap, std::initializer_list<const void*> expected) const {
    return diffSince(snap, std::vector<const void*>(expected));
}

std::string Ledger::diffSince(const Snapshot& snap, const std::vector<const void*>& expected) const {
    std::string out;
    auto line = [&](const void* p, const std::string& what) {
        out += addr(p) + ": " + what + "; history: " + history(p) + "\n";
    };
    for (const auto& [p, refs] : snap.refs) {
        // A destroyed object counts as 0 here, so one that had 1 reference is reported as "had 1
        // references, now 0".
        int now = refCount(p);
        if (now != refs) line(p, "had " + std::to_string(refs) + " references, now " + std::to_string(now));
    }
    for (const void* p : expected) {
        if (!p) {
            out += "expected object is nil\n";
            continue;
        }
        if (snap.refs.count(p)) {
            line(p, "expected a new object, but it existed before");
            continue;
        }
        if (refCount(p) != 1) line(p, "expected new with 1 reference, has " + std::to_string(refCount(p)));
    }
    for (const auto& [p, e] : live_) {
        // Objects in the snapshot or the expected list were judged by the loops above; skipping
        // them avoids a second line for the same object.
        if (snap.refs.count(p) || std::find(expected.begin(), expected.end(), p) != expected.end()) continue;
        line(p, "new object left alive with " + std::to_string(e.refs) + " references");
    }
    return out;
}

std::string Ledger::errorText() const {
    std::string out;
    for (const auto& e : errors_) out += e + "\n";
    return out;
}

}  // namespace th
