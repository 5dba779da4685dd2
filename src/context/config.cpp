/*
 * Builds the constant application context: one window record, package information, a drawn icon
 * and a provider over the caller's asset table. build_app_context fills the configuration, parses
 * its version text, and only then moves the parts into the result. The icon is computed at compile
 * time; the context receives a copy, while default_window_icon returns a reference to the
 * constant.
 */
#include "context/config.hpp"

#include <charconv>
#include <stdexcept>

namespace rizu {

std::optional<SemVer> parse_semver(const std::string& text) {
    SemVer v;
    std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; ++i) {
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // no leading 0
        // Fails when the number does not fit 64 bits. "2.1.1" fills 2, 1, 1, while "2.1" stops at
        // the missing second dot.
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc()) return std::nullopt;
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
    }
    if (p != end) return std::nullopt;
    return v;
}

namespace {

WindowConfig main_window() {
    WindowConfig w;
    w.label = "main";
    w.url = "index.html";
    w.title = "RizuRazede";
    w.width = 1850;
    w.height = 900;
    w.min_width = 800;
    w.min_height = 600;
    w.devtools = true;
    return w;
}

// A small document glyph: a page with a folded corner and three lines of text.
constexpr Icon make_icon() {
    Icon icon;
    for (int y = 0; y < Icon::kHeight; ++y) {
        for (int x = 0; x < Icon::kWidth; ++x) {
            std::uint8_t r = 0, g = 0, b = 0, a = 0;
            // The last term cuts the top right corner: row 1 loses x 11 to 13, row 4 loses
            // nothing. The diagonal left from (10,1) to (13,4) becomes the fold's border.
            bool page = x >= 2 && x <= 13 && y >= 1 && y <= 14 && !(x >= 10 && y <= 4 && x - 10 > y - 1);
            bool border = page && (x == 2 || x == 13 || y == 1 || y == 14 || (x >= 10 && y <= 4 && x - 10 == y - 1));
            bool text = page && !border && x >= 4 && x <= 11 && (y == 6 || y == 9 || y == 12);
            if (border) { r = 0x2B; g = 0x4C; b = 0x7E; a = 0xFF; }
            else if (text) { r = 0x56; g = 0x78; b = 0xA8; a = 0xFF; }
            else if (page) { r = 0xF5; g = 0xF7; b = 0xFA; a = 0xFF; }
            // Row-major, four bytes per pixel: (2,1) starts at (16 + 2) * 4 = 72. Pixels outside
            // the page keep alpha 0.
            auto i = static_cast<std::size_t>((y * Icon::kWidth + x) * 4);
            icon.rgba[i] = r; icon.rgba[i + 1] = g; icon.rgba[i + 2] = b; icon.rgba[i + 3] = a;
        }
    }
    return icon;
}

constexpr Icon kDefaultIcon = make_icon();
static_assert(sizeof(kDefaultIcon.rgba) == 1024);

}  // namespace

const Icon& default_window_icon() { return kDefaultIcon; }

AppContext build_app_context(const AssetTable& assets) {
    AppConfig config;
    config.windows = {main_window()};
    config.capabilities = {"default", "shell-scope", "window-scope"};
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};

    std::optional<SemVer> version = parse_semver(config.version);
    if (!version) throw std::runtime_error("the package version " + config.version + " is not a semantic version");
    PackageInfo package{config.product_name, *version, "Kevo Markdown Editor",
                        "Orvan Tessel <orvan.tessel@example.org>"};

    // Moving comes last because `package` copies its name from `config`. The provider keeps a
    // pointer to `assets`, so that table must outlive the context.
    return AppContext{std::move(config), std::move(package), AssetProvider(assets), kDefaultIcon};
}

}  // namespace rizu
