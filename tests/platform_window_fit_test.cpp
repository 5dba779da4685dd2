// The size and place of a new window against the screen area it may use.
#include "platform/window_fit.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace rizu {
namespace {

constexpr WindowSize kConfigured{1850, 900};
constexpr WindowSize kMinimum{800, 600};

struct Case {
    const char* name;
    std::optional<WorkArea> work;
    std::optional<WindowPoint> position;
    WindowSize size;
    std::optional<WindowPoint> placed;
};

TEST(FitWindow, KeepsTheSizeThatFitsAndShrinksOnlyTheSidesThatDoNot) {
    const Case cases[] = {
        {"a large screen keeps the configured size", WorkArea{0, 0, 2560, 1400}, std::nullopt, {1850, 900}, std::nullopt},
        {"exactly the configured size still fits", WorkArea{0, 0, 1850, 900}, std::nullopt, {1850, 900}, std::nullopt},
        {"a 1600-wide screen: width to the work area", WorkArea{0, 0, 1600, 870}, std::nullopt, {1600, 870}, std::nullopt},
        {"only the height is short (a panel takes 300 px)", WorkArea{0, 300, 1920, 780}, std::nullopt, {1850, 780}, std::nullopt},
        {"never below the minimum size", WorkArea{0, 0, 640, 480}, std::nullopt, {800, 600}, std::nullopt},
        {"unknown work area: as configured", std::nullopt, std::nullopt, {1850, 900}, std::nullopt},
        {"empty work area: as configured", WorkArea{0, 0, 0, 0}, std::nullopt, {1850, 900}, std::nullopt},
        {"a second monitor to the right", WorkArea{1920, 0, 1280, 1024}, std::nullopt, {1280, 900}, std::nullopt},
    };
    for (const Case& c : cases) {
        const WindowFit fit = fit_window(kConfigured, c.position, kMinimum, c.work);
        EXPECT_EQ(fit.size.width, c.size.width) << c.name;
        EXPECT_EQ(fit.size.height, c.size.height) << c.name;
        EXPECT_FALSE(fit.position.has_value()) << c.name;
    }
}

TEST(FitWindow, MovesAGivenPositionOnlyAsFarAsNeeded) {
    const WorkArea work{1920, 0, 1600, 870};
    // Inside and fitting: unchanged.
    WindowFit fit = fit_window({800, 600}, WindowPoint{2000, 100}, kMinimum, work);
    ASSERT_TRUE(fit.position);
    EXPECT_EQ(fit.position->x, 2000);
    EXPECT_EQ(fit.position->y, 100);
    // Hanging over the right and bottom edges: pulled back in.
    fit = fit_window({800, 600}, WindowPoint{3000, 500}, kMinimum, work);
    EXPECT_EQ(fit.position->x, 1920 + 1600 - 800);
    EXPECT_EQ(fit.position->y, 870 - 600);
    // Left of the area: to its left edge; a window shrunk to the area sits at its corner.
    fit = fit_window(kConfigured, WindowPoint{0, -40}, kMinimum, work);
    EXPECT_EQ(fit.size.width, 1600);
    EXPECT_EQ(fit.position->x, 1920);
    EXPECT_EQ(fit.position->y, 0);
}

}  // namespace
}  // namespace rizu
