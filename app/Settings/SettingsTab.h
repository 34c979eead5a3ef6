#pragma once

// The settings window's tabs, in their order. A tab is chosen by this identifier; its
// title is the localised text of its key.
enum class SettingsTab { general, account, feedback };
