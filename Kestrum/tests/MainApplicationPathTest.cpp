/*
 * Checks the rule from launcher path to application path on a table of cases: plain and
 * blank-holding prefixes, the four-component minimum, and paths that are too short, relative or
 * empty, which yield none.
 */
#include "MainApplicationPath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char* launcher;
    const char* application;  // "" for none
};

TEST(MainApplicationPathTest, ThreeFoldersUpThenBinAndTheExecutableName) {
    const PathCase cases[] = {
        {"/usr/libexec/vantorel-tessaly/kestrum", "/usr/bin/vantorel-tessaly"},
        {"/opt/my apps/libexec/vantorel-tessaly/kestrum", "/opt/my apps/bin/vantorel-tessaly"},
        {"/a/b/c/d", "/a/bin/vantorel-tessaly"},
        // Too short for the layout, or not a full path: nothing to start.
        {"/libexec/vantorel-tessaly/kestrum", ""},
        {"usr/libexec/vantorel-tessaly/kestrum", ""},
        {"", ""},
    };
    // None becomes an empty string through value_or, so one comparison covers both outcomes, and
    // the launcher path labels a failing case.
    for (const PathCase& c : cases)
        EXPECT_EQ(
            mainApplicationPath(QString::fromUtf8(c.launcher)).value_or(QString()).toStdString(),
            c.application)
            << c.launcher;
}

}  // namespace
