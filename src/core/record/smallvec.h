// A vector of trivially copyable values with inline room for N of them: shapes and strides of
// arrays up to rank N need no heap allocation.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>

namespace brontel {

template <class T, size_t N = 4>
class SmallVec {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SmallVec() = default;
    explicit SmallVec(size_t n, T fill = T{}) { resize(n, fill); }
    SmallVec(std::initializer_list<T> il) { assign(il.begin(), il.size()); }
    SmallVec(std::span<const T> s) { assign(s.data(), s.size()); }
    SmallVec(const T* p, size_t n) { assign(p, n); }
    SmallVec(const SmallVec& o) { assign(o.data(), o.size()); }
    SmallVec(SmallVec&& o) noexcept { steal(o); }
    SmallVec& operator=(const SmallVec& o) {
        if (this != &o) assign(o.data(), o.size());
        return *this;
    }
    SmallVec& operator=(SmallVec&& o) noexcept {
        if (this != &o) {
            free_heap();
            steal(o);
        }
        return *this;
    }
    ~SmallVec() { free_heap(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return heap_ ? heap_ : inline_; }
    const T* data() const { return heap_ ? heap_ : inline_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    operator std::span<const T>() const { return {data(), size_}; }
    std::span<const T> span() const { return {data(), size_}; }

    void reserve(size_t n) {
        if (n <= capacity()) return;
        T* p = static_cast<T*>(std::malloc(n * sizeof(T)));
        if (!p) throw std::bad_alloc();
        if (size_) std::memcpy(p, data(), size_ * sizeof(T));
        free_heap();
        heap_ = p;
        cap_ = n;
    }
    void resize(size_t n, T fill = T{}) {
        reserve(n);
        for (size_t i = size_; i < n; ++i) data()[i] = fill;
        size_ = n;
    }
    void push_back(T v) {
        if (size_ == capacity()) reserve(capacity() * 2);
        data()[size_++] = v;
    }
    void pop_back() { --size_; }
    void clear() { size_ = 0; }
    void insert(size_t pos, T v) {
        push_back(v);
        T* d = data();
        for (size_t i = size_ - 1; i > pos; --i) d[i] = d[i - 1];
        d[pos] = v;
    }
    void erase(size_t pos) {
        T* d = data();
        for (size_t i = pos; i + 1 < size_; ++i) d[i] = d[i + 1];
        --size_;
    }

    friend bool operator==(const SmallVec& a, const SmallVec& b) {
        if (a.size_ != b.size_) return false;
        for (size_t i = 0; i < a.size_; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    size_t capacity() const { return heap_ ? cap_ : N; }
    void assign(const T* p, size_t n) {
        size_ = 0;
        if (n <= N && !heap_) {
            // Small copies as a loop of fixed length: a call of memmove costs more than they do.
            for (size_t i = 0; i < N; ++i)
                if (i < n) inline_[i] = p[i];
        } else {
            reserve(n);
            if (n) std::memmove(data(), p, n * sizeof(T));
        }
        size_ = n;
    }
    void steal(SmallVec& o) {
        size_ = o.size_;
        if (o.heap_) {
            heap_ = o.heap_;
            cap_ = o.cap_;
            o.heap_ = nullptr;
        } else {
            heap_ = nullptr;
            // A loop of fixed length compiles to a few moves (a copy of size_ items would call memcpy).
            for (size_t i = 0; i < N; ++i)
                if (i < size_) inline_[i] = o.inline_[i];
        }
        o.size_ = 0;
    }
    void free_heap() {
        if (heap_) std::free(heap_);
        heap_ = nullptr;
    }

    T inline_[N];  // not value-initialised: shapes are made on every call, only size_ items are read
    T* heap_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
};

}  // namespace brontel
