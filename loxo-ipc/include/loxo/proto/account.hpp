// The account of this device's registration and the tunnel's statistics.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "loxo/proto/json.hpp"

namespace loxo {

// Holds the account and tunnel-statistics records that daemon answers carry, their enumeration
// names, one-line debug texts, and JSON serialize and deserialize overloads. The generic json
// templates, such as the fixed-array ones and read_whole, find these overloads by name through the
// loxo namespace. Enumerations are 32-bit and numbered in declaration order, like their C twins in
// ipc_records.h, and every default is the zero value.
enum class LoxoAccountType : std::uint32_t { Free, Limited, Unlimited };
enum class LoxoAccountRole : std::uint32_t { Parent, Child };

// The defaulted == compares every field, so a response holding an account matches only when all
// bytes and counters agree.
struct Account {
    std::array<std::uint8_t, 16> registration{};  // UUID bytes in order
    std::array<std::uint8_t, 16> id{};            // UUID bytes in order
    LoxoAccountRole role = LoxoAccountRole::Parent;
    LoxoAccountType account_type = LoxoAccountType::Free;
    std::uint64_t premium_data = 0;
    std::uint64_t usage = 0;

    bool operator==(const Account&) const = default;
};

struct LoxoStats {
    bool loxo_is_on = false;
    std::int64_t time_since_handshake = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::int32_t estimated_latency_ms = 0;
    // An infinite loss is written as null, which does not read back, so such stats fail a
    // write-then-read comparison.
    float estimated_loss = 0;

    bool operator==(const LoxoStats&) const = default;
};

std::string_view debug_name(LoxoAccountType type);
std::string_view debug_name(LoxoAccountRole role);
// The one-line text that the command-line client prints.
std::string to_debug_string(const Account& account);
std::string to_debug_string(const LoxoStats& stats);

// Each serialize appends compact JSON to out; each deserialize fills its argument from the reader
// and throws json::ReadError on refusal.
void serialize(std::string& out, LoxoAccountType type);
void serialize(std::string& out, LoxoAccountRole role);
void serialize(std::string& out, const Account& account);
void serialize(std::string& out, const LoxoStats& stats);
void deserialize(json::Reader& in, LoxoAccountType& type);
void deserialize(json::Reader& in, LoxoAccountRole& role);
void deserialize(json::Reader& in, Account& account);
void deserialize(json::Reader& in, LoxoStats& stats);

}  // namespace loxo
