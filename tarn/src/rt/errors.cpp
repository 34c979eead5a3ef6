#include <cerrno>
#include <string>

#include "tarn/result.h"

namespace tarn {
namespace {

class TarnCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "tarn"; }
    std::string message(int value) const override {
        switch (static_cast<Errc>(value)) {
            case Errc::unexpected_eof:
                return "EOF reached";
            case Errc::stopped:
                return "Runtime stopped";
            case Errc::cancelled:
                return "Task destroyed unfinished";
        }
        return "Unknown runtime error";
    }
};

}  // namespace

const std::error_category& error_category() noexcept {
    static const TarnCategory category;
    return category;
}

std::error_code make_error_code(Errc e) noexcept {
    return {static_cast<int>(e), error_category()};
}

std::error_code last_os_error() noexcept {
    return os_error(errno);
}

}  // namespace tarn
