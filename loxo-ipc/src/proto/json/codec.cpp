/*
 * Resolves enumeration variant names read from JSON to their indices. read_unit_variant takes
 * "Name" or {"Name": null}. A variant with a payload is read by calling read_variant_key, then
 * reading the payload, then end_variant. Unknown names fail through Reader::fail, listing every
 * accepted name.
 */
#include "json/codec.hpp"

namespace loxo::json {

std::size_t variant_index(Reader& in, std::string_view name,
                          std::span<const std::string_view> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return i;
    }
    // With names a and b, reading x gives: unknown variant `x`, expected one of `a`, `b`.
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) message += ", ";
        message += '`';
        message += names[i];
        message += '`';
    }
    // Reader::fail throws, so control never reaches the end without a return.
    in.fail(message);
}

std::size_t read_unit_variant(Reader& in, std::span<const std::string_view> names) {
    switch (in.peek()) {
        case Reader::Token::String:
            return variant_index(in, in.read_string_view(), names);
        case Reader::Token::Object: {
            const std::size_t index = read_variant_key(in, names);
            // A unit variant written as an object must map its name to null.
            in.read_null();
            end_variant(in);
            return index;
        }
        default:
            in.fail("expected a variant name as a string or an object");
    }
}

std::size_t read_variant_key(Reader& in, std::span<const std::string_view> names) {
    in.begin_object();
    const auto key = in.next_key();
    // An empty object {} has no variant name and is refused.
    if (!key) in.fail("expected a variant, got an empty object");
    return variant_index(in, *key, names);
}

void end_variant(Reader& in) {
    // next_key consumes the closing brace and closes the container; a second key fails.
    if (in.next_key()) in.fail("expected `}` after the variant's value");
}

}  // namespace loxo::json
