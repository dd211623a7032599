/*
 * Looks up or builds FFT plans by size and kind, caching them in a small list bounded by plan
 * count and table bytes. find and insert share a logical clock: each hit or insert stamps its
 * entry, and eviction removes the entry with the smallest stamp.
 */
#include "fft/planner.h"

#include <algorithm>

#include "core/stop/stop.h"

namespace brontel::fft {

Planner::Entry* Planner::find(size_t n, bool real) {
    for (Entry& e : entries_)
        if (e.n == n && e.real == real) {
            // A hit refreshes the stamp, which keeps a plan in steady use away from the eviction
            // end.
            e.used = ++clock_;
            return &e;
        }
    return nullptr;
}

void Planner::insert(Entry e) {
    // A plan larger than the whole budget is used by its call and not kept.
    if (e.bytes > kMaxBytes) return;
    // Evicts until one more plan fits under both limits. The empty check ends the loop, since a
    // plan within kMaxBytes fits an empty list.
    while (!entries_.empty() && (entries_.size() >= kMaxPlans || bytes_ + e.bytes > kMaxBytes)) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                       [](const Entry& a, const Entry& b) { return a.used < b.used; });
        bytes_ -= oldest->bytes;
        entries_.erase(oldest);
    }
    e.used = ++clock_;
    bytes_ += e.bytes;
    entries_.push_back(std::move(e));
}

std::shared_ptr<const Plan> Planner::plan(size_t n) {
    if (Entry* e = find(n, false)) return e->plan;
    std::shared_ptr<const Plan> p = Plan::build(n, dir_);
    if (!pool::stop_requested()) insert(Entry{n, false, p, nullptr, p->table_bytes(), 0});  // else unfinished
    return p;
}

std::shared_ptr<const RealPlan> Planner::real_plan(size_t n) {
    if (Entry* e = find(n, true)) return e->real_plan;
    std::shared_ptr<const RealPlan> p = RealPlan::build(n, dir_);
    if (!pool::stop_requested()) insert(Entry{n, true, nullptr, p, p->table_bytes(), 0});
    return p;
}

Planner& forward_planner() {
    thread_local Planner planner(Direction::Forward);
    return planner;
}

Planner& inverse_planner() {
    thread_local Planner planner(Direction::Inverse);
    return planner;
}

}  // namespace brontel::fft
