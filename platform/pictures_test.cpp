/*
 * Checks formatted dates and times in given locales, then pictures that must give no result. The
 * locale cases set LC_ALL, which outranks LC_TIME and LANG, so the caller's environment does not
 * decide the outcome.
 */
#include "platform/pictures.h"

#include <gtest/gtest.h>

#include "platform/env_test_support.h"

namespace kv::platform {
namespace {

using test_support::ScopedEnv;

const LocalDateTime kNewYearsEve = {2025, 12, 31, 23, 59, 58, 42};
// A leap day with one-digit month, hour, minute and second, so the expected 02/29/24 and 07:05:03
// also show the zero padding.
const LocalDateTime kMorning = {2024, 2, 29, 7, 5, 3, 0};

TEST(PicturesTest, DateAndTimeFollowTheUserLocale) {
  const struct {
    const char* locale;
    const char* picture;
    LocalDateTime when;
    const char* shown;
  } cases[] = {
      {"C", "D17", kNewYearsEve, "12/31/25"},
      {"C", "@D17", kMorning, "02/29/24"},
      {"C", "d17", kMorning, "02/29/24"},
      {"C", "T8", kNewYearsEve, "23:59:58"},
      {"C", "@t8", kMorning, "07:05:03"},
      {"C.UTF-8", "D17", kNewYearsEve, "12/31/25"},
      {"C.UTF-8", "T8", kMorning, "07:05:03"},
      // A locale that is not installed counts as "C".
      {"xx_NOWHERE.UTF-8", "D17", kMorning, "02/29/24"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.picture);
    ScopedEnv all("LC_ALL", c.locale);
    const std::optional<std::string> shown = FormatPicture(c.picture, c.when);
    // Stops the test here, since the next line dereferences the optional.
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, c.shown);
  }
}

TEST(PicturesTest, OtherPicturesAreRefused) {
  const char* const pictures[] = {"", "@", "D", "D1", "D170", "T7", "T80", "X17", "@@D17", "D 17"};
  for (const char* picture : pictures) {
    EXPECT_FALSE(FormatPicture(picture, kMorning)) << picture;
  }
}

}  // namespace
}  // namespace kv::platform
