// Code requirements: built from an optional organisation name and compiled back from
// their text, which is kept exactly as built.
#include <string>

#include "tarn/peer_check.h"
#include "tarn/runtime.h"

namespace tarn {
namespace {

constexpr std::string_view kAnchor = "anchor trusted";
constexpr std::string_view kOrganisationClause = " and certificate 0 [subject.O] = ";

}  // namespace

PeerRequirement PeerRequirement::compile(std::string_view text) {
    std::string_view rest = text;
    if (!rest.starts_with(kAnchor)) detail::fatal("Invalid code requirement: " + std::string(text));
    rest.remove_prefix(kAnchor.size());
    if (rest.empty()) return PeerRequirement(std::string(text), std::nullopt);

    // ` and certificate 0 [subject.O] = "<name>"`, the name without quotes of its own.
    if (!rest.starts_with(kOrganisationClause) || rest.size() < kOrganisationClause.size() + 2)
        detail::fatal("Invalid code requirement: " + std::string(text));
    rest.remove_prefix(kOrganisationClause.size());
    if (rest.front() != '"' || rest.back() != '"')
        detail::fatal("Invalid code requirement: " + std::string(text));
    std::string_view name = rest.substr(1, rest.size() - 2);
    if (name.find('"') != std::string_view::npos)
        detail::fatal("Invalid code requirement: " + std::string(text));
    return PeerRequirement(std::string(text), std::string(name));
}

PeerRequirement peer_requirement(std::optional<std::string_view> organisation) {
    std::string text(kAnchor);
    if (organisation) {
        text += kOrganisationClause;
        text += '"';
        text += *organisation;
        text += '"';
    }
    return PeerRequirement::compile(text);
}

const PeerRequirement& PeerRequirementHolder::get() {
    std::call_once(once_, [this] { requirement_.emplace(peer_requirement(organisation_)); });
    return *requirement_;
}

}  // namespace tarn
