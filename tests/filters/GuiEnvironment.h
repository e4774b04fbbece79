#pragma once
// Fonts need a QGuiApplication. Test executables that draw text without
// widgets include this header once: the application is created before the
// first test (the offscreen platform is chosen by the test main) and
// destroyed after the last.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

namespace tavrel::test {

class GuiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tavrel-test";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QGuiApplication>(argc, argv);
    }
    void TearDown() override { m_app.reset(); }

  private:
    std::unique_ptr<QGuiApplication> m_app;
};

inline ::testing::Environment* const kGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace tavrel::test
