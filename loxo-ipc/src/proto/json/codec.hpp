// Shared JSON and debug forms of records and enumerations.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "loxo/proto/json.hpp"

namespace loxo::json {

// Enumerations -------------------------------------------------------------

// Index of `name` in `names`; refuses an unknown name, listing every name.
std::size_t variant_index(Reader& in, std::string_view name,
                          std::span<const std::string_view> names);

// A value without payload: its name as a string, or a one-member object
// mapping the name to null.
std::size_t read_unit_variant(Reader& in, std::span<const std::string_view> names);

// Key of a one-member object that holds a variant with its payload; the
// object has been opened and the caller reads the payload next.
std::size_t read_variant_key(Reader& in, std::span<const std::string_view> names);
// Closes that object; a second member is refused.
void end_variant(Reader& in);

template <class E, std::size_t N>
void read_unit_enum(Reader& in, E& value, const std::array<std::string_view, N>& names) {
    value = static_cast<E>(read_unit_variant(in, names));
}

template <class E, std::size_t N>
std::string_view enum_name(E value, const std::array<std::string_view, N>& names) {
    return names.at(static_cast<std::size_t>(value));
}

// Names are plain ASCII and need no escapes.
inline void write_name(std::string& out, std::string_view name) {
    out += '"';
    out += name;
    out += '"';
}

// Debug text ---------------------------------------------------------------

// Text between double quotes in its debug form: invalid UTF-8 replaced by
// U+FFFD, quotes and backslash escaped, tab, CR and LF as \t \r \n, other
// controls, non-printable and combining characters as \u{hex}.
void append_debug_quoted(std::string& out, std::string_view bytes);
void append_debug_float(std::string& out, float value);

template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};

template <class T>
void append_debug(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_enum_v<T>) {
        out += debug_name(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        append_debug_float(out, value);
    } else if constexpr (std::is_integral_v<T>) {
        out += std::to_string(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_debug_quoted(out, value);
    } else if constexpr (is_std_array<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i != 0) out += ", ";
            append_debug(out, value[i]);
        }
        out += ']';
    } else {
        out += to_debug_string(value);
    }
}

// Records ------------------------------------------------------------------

template <class Record, class Member>
struct Field {
    std::string_view name;
    Member Record::*member;
};

// A record's fields in declaration order; the first `required` must be
// present when reading, the others keep the values of a default Record.
template <class Record, class... Members>
struct RecordCodec {
    std::string_view type_name;
    std::size_t required;
    std::tuple<Field<Record, Members>...> fields;

    static constexpr std::size_t size = sizeof...(Members);

    void write(std::string& out, const Record& value) const {
        out += '{';
        std::apply(
            [&](const auto&... field) {
                bool first = true;
                ((out += first ? "\"" : ",\"", first = false, out += field.name,
                  out += "\":", serialize(out, value.*field.member)),
                 ...);
            },
            fields);
        out += '}';
    }

    void read(Reader& in, Record& value) const {
        value = Record{};
        switch (in.peek()) {
            case Reader::Token::Object:
                read_object(in, value);
                return;
            case Reader::Token::Array:
                read_array(in, value);
                return;
            default:
                in.fail("expected " + std::string(type_name) + " as an object or an array");
        }
    }

    void debug(std::string& out, const Record& value) const {
        out += type_name;
        out += " { ";
        std::apply(
            [&](const auto&... field) {
                bool first = true;
                ((out += first ? "" : ", ", first = false, out += field.name, out += ": ",
                  append_debug(out, value.*field.member)),
                 ...);
            },
            fields);
        out += " }";
    }

  private:
    void read_object(Reader& in, Record& value) const {
        std::array<bool, size> seen{};
        std::size_t expected = 0;  // keys mostly come in declaration order
        in.begin_object();
        while (const auto key = in.next_key()) {
            const std::size_t index = find_field(*key, expected);
            if (index == size) {
                in.skip_value();
                continue;
            }
            if (seen[index]) in.fail("duplicate field `" + std::string(name_of(index)) + "`");
            seen[index] = true;
            expected = index + 1;
            for_each_field([&](std::size_t i, const auto& field) {
                if (i == index) deserialize(in, value.*field.member);
            });
        }
        for (std::size_t index = 0; index < required; ++index) {
            if (!seen[index]) in.fail("missing field `" + std::string(name_of(index)) + "`");
        }
    }

    // Index of the field named `key`, trying `expected` first; size when none is.
    std::size_t find_field(std::string_view key, std::size_t expected) const {
        if (expected < size && name_of(expected) == key) return expected;
        for (std::size_t index = 0; index < size; ++index) {
            if (name_of(index) == key) return index;
        }
        return size;
    }

    std::string_view name_of(std::size_t index) const {
        std::string_view name;
        for_each_field([&](std::size_t i, const auto& field) {
            if (i == index) name = field.name;
        });
        return name;
    }

    void read_array(Reader& in, Record& value) const {
        in.begin_array();
        std::size_t count = 0;
        bool open = true;
        for_each_field([&](std::size_t, const auto& field) {
            if (!open) return;
            if (!in.next_element()) {
                open = false;
                return;
            }
            deserialize(in, value.*field.member);
            ++count;
        });
        if (count < required) {
            in.fail("expected " + std::string(type_name) + " with at least " +
                    std::to_string(required) + " elements, got " + std::to_string(count));
        }
        if (open && in.next_element()) {
            in.fail("expected " + std::string(type_name) + " with at most " + std::to_string(size) +
                    " elements");
        }
    }

    template <class F>
    void for_each_field(F&& f) const {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (f(I, std::get<I>(fields)), ...);
        }
        (std::index_sequence_for<Members...>{});
    }
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view name, Member Record::*member) {
    return {name, member};
}

template <class Record, class... Members>
constexpr RecordCodec<Record, Members...> record(std::string_view type_name, std::size_t required,
                                                 Field<Record, Members>... fields) {
    return {type_name, required, {fields...}};
}

}  // namespace loxo::json
