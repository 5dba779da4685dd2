// The application context: configuration record, package information and default window
// icon, fixed at build time. Constant data; never read from a file at run time.
#pragma once

#include "context/app_info.hpp"

#include "core/assets.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rizu {

// The window record. Options that can be "not set" are optionals; the rest carry the record's
// defaults unless the one window below changes them.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::optional<std::string> user_agent;
    bool drag_drop_enabled = true;
    bool center = false;
    std::optional<double> x, y;
    double width = 800, height = 600;
    std::optional<double> min_width, min_height, max_width, max_height;
    bool resizable = true, maximizable = true, minimizable = true, closable = true;
    std::string title;
    bool fullscreen = false, focus = true, focusable = true, transparent = false, maximized = false;
    bool visible = true, decorations = true, always_on_bottom = false, always_on_top = false;
    bool visible_on_all_workspaces = false, content_protected = false, skip_taskbar = false;
    bool hidden_title = false, accept_first_mouse = false, shadow = true, incognito = false;
    bool zoom_hotkeys_enabled = false, browser_extensions_enabled = false, use_https_scheme = false;
    bool devtools = false, javascript_disabled = false, allow_link_preview = true;
    bool disable_input_accessory_view = false, general_autofill_enabled = true;
    std::string scroll_bar_style = "default";
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "MAJOR.MINOR.PATCH" (no pre-release or build parts); nothing for anything else.
std::optional<SemVer> parse_semver(const std::string& text);

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
    std::string authors;
};

struct AppConfig {
    std::string product_name{app_info::kName};
    std::string version{app_info::kVersion};
    std::string identifier{app_info::kIdentifier};
    std::optional<std::string> main_binary_name;
    std::vector<WindowConfig> windows;
    std::vector<std::string> capabilities;          // references resolved by the permission tables
    std::optional<std::string> content_security_policy;
    std::string dev_url = "http://localhost:3024/";
    std::string frontend_dist = "../dist";
    std::vector<std::string> bundle_icons;
    std::string service_config_fs = "{}";            // JSON of the file-system service settings
    std::string service_config_shell = R"({"open":true})";
};

// 16 x 16 pixels, 8-bit RGBA.
struct Icon {
    static constexpr int kWidth = 16, kHeight = 16;
    std::array<std::uint8_t, kWidth * kHeight * 4> rgba{};
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    AssetProvider assets;
    Icon default_icon;
};

// Builds the configuration record, the package information and the context around `assets`.
// Throws std::runtime_error should a constant be wrong (it cannot be in a correct build).
AppContext build_app_context(const AssetTable& assets);

const Icon& default_window_icon();

}  // namespace rizu
