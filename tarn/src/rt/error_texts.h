// An error category of an enumeration of errors: its name and the text of each value
// in one constant table.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>

namespace tarn::detail {

template <class Errc, std::size_t N>
class ErrorTexts final : public std::error_category {
  public:
    ErrorTexts(const char* name, std::array<std::pair<Errc, const char*>, N> texts,
               const char* unknown) noexcept
        : name_(name), texts_(texts), unknown_(unknown) {}

    const char* name() const noexcept override { return name_; }
    std::string message(int value) const override {
        for (const auto& [errc, text] : texts_)
            if (static_cast<int>(errc) == value) return text;
        return unknown_;
    }

  private:
    const char* name_;
    std::array<std::pair<Errc, const char*>, N> texts_;
    const char* unknown_;
};

}  // namespace tarn::detail
