/*
 * Delivers an IPC response to whichever callback a ResponseCallback holds, fitting the payload
 * variant to that callback's signature. answer visits fn_, skips an empty callback, and hands
 * record and text callbacks to helpers. Each helper maps a status payload to that status with an
 * empty value, a matching payload to Success, and any other payload to CriticalError. answer is
 * rvalue-qualified and afterwards replaces fn_ with an empty OnStatus.
 */
#include <string>
#include <type_traits>

#include "loxo/client.hpp"

namespace loxo {
namespace {

// Settings, Stats and Account: the record when it came, else all zero.
template <class Record, class Fn>
void answer_record(Fn& fn, IpcResponse::Payload& payload) {
    if (auto* status = std::get_if<IpcStatus>(&payload)) {
        // A status payload means no record came, so the callback gets that status with a
        // value-initialized Record.
        fn(*status, Record{});
    } else if (auto* record = std::get_if<Record>(&payload)) {
        fn(IpcStatus::Success, *record);
    } else {
        // Any other alternative, such as text sent to a Settings callback, is reported as
        // CriticalError.
        fn(IpcStatus::CriticalError, Record{});
    }
}

void answer_text(ResponseCallback::OnText& fn, IpcResponse::Payload& payload) {
    if (auto* status = std::get_if<IpcStatus>(&payload)) {
        fn(*status, nullptr);
    } else if (auto* text = std::get_if<std::string>(&payload)) {
        // A C string cannot carry a NUL byte.
        if (text->find('\0') != std::string::npos) {
            // A text such as "a\0b" would be read as "a" through a C string, so it is refused
            // instead.
            fn(IpcStatus::StringConversionError, nullptr);
        } else {
            // The pointer points into the response's payload, so a callback that keeps the text
            // must copy it.
            fn(IpcStatus::Success, text->c_str());
        }
    } else {
        fn(IpcStatus::CriticalError, nullptr);
    }
}

}  // namespace

void ResponseCallback::answer(IpcResponse&& response) && {
    auto& payload = response.payload;
    std::visit(
        [&](auto& fn) {
            if (!fn) return;
            using Fn = std::decay_t<decltype(fn)>;
            if constexpr (std::is_same_v<Fn, OnStatus>) {
                auto* status = std::get_if<IpcStatus>(&payload);
                // A status-only callback gets CriticalError when the payload carried data.
                fn(status ? *status : IpcStatus::CriticalError);
            } else if constexpr (std::is_same_v<Fn, OnSettings>) {
                answer_record<AppSettings>(fn, payload);
            } else if constexpr (std::is_same_v<Fn, OnStats>) {
                answer_record<LoxoStats>(fn, payload);
            } else if constexpr (std::is_same_v<Fn, OnAccount>) {
                answer_record<Account>(fn, payload);
            } else {
                // Only OnText reaches this branch; any other type fails to compile at answer_text.
                answer_text(fn, payload);
            }
        },
        fn_);
    // Dropping the old callback releases what it captured.
    fn_ = OnStatus();  // consumed: what it captured goes now
}

}  // namespace loxo
