// ShortStr<N>: a length-prefixed text of at most N bytes (code page 437), kept
// inline with no heap.  Every store cuts at N.  Positions in the door's
// algorithms are 1-based; the accessors here are 0-based like std::string_view,
// and at(i) gives the 1-based view where an algorithm reads "character i".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

template <std::size_t N>
class ShortStr {
    static_assert(N >= 1 && N <= 255, "ShortStr holds at most 255 bytes");

public:
    static constexpr std::size_t capacity = N;

    constexpr ShortStr() = default;
    ShortStr(std::string_view text) { assign(text); }
    ShortStr(const char* text) { assign(std::string_view(text)); }
    template <std::size_t M>
    ShortStr(const ShortStr<M>& other) { assign(other.view()); }

    ShortStr& operator=(std::string_view text) { assign(text); return *this; }
    ShortStr& operator=(const char* text) { assign(std::string_view(text)); return *this; }
    template <std::size_t M>
    ShortStr& operator=(const ShortStr<M>& other) { assign(other.view()); return *this; }

    // Replaces the contents, cut at N.
    void assign(std::string_view text) {
        std::size_t n = text.size() < N ? text.size() : N;
        if (n) std::memmove(data_, text.data(), n);
        len_ = static_cast<uint8_t>(n);
    }
    // Appends, cut at N.
    void append(std::string_view text) {
        std::size_t room = N - len_;
        std::size_t n = text.size() < room ? text.size() : room;
        if (n) std::memmove(data_ + len_, text.data(), n);
        len_ = static_cast<uint8_t>(len_ + n);
    }
    void append(char c) {
        if (len_ < N) data_[len_++] = c;
    }
    ShortStr& operator+=(std::string_view text) { append(text); return *this; }
    ShortStr& operator+=(char c) { append(c); return *this; }
    template <std::size_t M>
    ShortStr& operator+=(const ShortStr<M>& other) { append(other.view()); return *this; }

    void clear() { len_ = 0; }
    // Shortens to n bytes (no effect when already shorter).
    void cut(std::size_t n) {
        if (n < len_) len_ = static_cast<uint8_t>(n);
    }
    // Removes count bytes from 0-based position pos.
    void erase(std::size_t pos, std::size_t count = npos) {
        if (pos >= len_) return;
        if (count > len_ - pos) count = len_ - pos;
        std::memmove(data_ + pos, data_ + pos + count, len_ - pos - count);
        len_ = static_cast<uint8_t>(len_ - count);
    }
    // Inserts text at 0-based position pos; what passes N is cut off the end.
    void insert(std::size_t pos, std::string_view text) {
        if (pos > len_) pos = len_;
        char tmp[N];
        std::size_t n = 0;
        auto put = [&](std::string_view s) {
            for (char c : s) {
                if (n == N) return;
                tmp[n++] = c;
            }
        };
        put(std::string_view(data_, pos));
        put(text);
        put(std::string_view(data_ + pos, len_ - pos));
        std::memcpy(data_, tmp, n);
        len_ = static_cast<uint8_t>(n);
    }
    // Sets the length directly (the bytes up to n must have been written).
    void set_length(std::size_t n) { len_ = static_cast<uint8_t>(n < N ? n : N); }

    std::size_t size() const { return len_; }
    std::size_t length() const { return len_; }
    bool empty() const { return len_ == 0; }
    const char* data() const { return data_; }
    char* data() { return data_; }
    char operator[](std::size_t i) const { return data_[i]; }
    char& operator[](std::size_t i) { return data_[i]; }
    // Character i counted from 1; 0 when past the end (a safe read for tests
    // such as "its second character is S").
    char at(std::size_t i) const { return (i >= 1 && i <= len_) ? data_[i - 1] : '\0'; }
    uint8_t byte(std::size_t i) const { return static_cast<uint8_t>(data_[i]); }
    char back() const { return len_ ? data_[len_ - 1] : '\0'; }

    std::string_view view() const {
        // Every store cuts at N: said here for the compiler, which cannot
        // see it through the one-byte length and would warn of copies out
        // of a shorter string into a longer one.
        if (len_ > N) __builtin_unreachable();
        return std::string_view(data_, len_);
    }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(data_, len_); }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    uint8_t len_ = 0;
    char data_[N] = {};
};

template <std::size_t N, std::size_t M>
bool operator==(const ShortStr<N>& a, const ShortStr<M>& b) { return a.view() == b.view(); }
template <std::size_t N>
bool operator==(const ShortStr<N>& a, std::string_view b) { return a.view() == b; }
template <std::size_t N>
bool operator==(const ShortStr<N>& a, const char* b) { return a.view() == std::string_view(b); }

using Str255 = ShortStr<255>;

// Concatenation into a 255-byte text, cut at 255.
template <typename... Parts>
Str255 concat(const Parts&... parts) {
    Str255 out;
    (out.append(std::string_view(parts)), ...);
    return out;
}
