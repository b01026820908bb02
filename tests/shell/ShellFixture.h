/*
 * Gives each main-window test a temporary program directory holding copied language files, an
 * application state pointed at it with a recording UI, a fake clock, and a TfrmMain built on them
 * in SetUp. Find and Text let tests look up named children and language strings.
 */
#pragma once
// A program directory with the shipped language files, and a main window on it.

#include "AppState.h"
#include "MainWindow.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class MainWindowTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    TAppState state;
    TRecordingUi ui;
    TFakeClock clock;
    // Declared last, so it is destroyed before the state, UI, clock and directory it was built on.
    std::unique_ptr<TfrmMain> window;

    void SetUp() override {
        CopyLanguages(dir.path());
        state.ProgramDir = dir.path();
        state.Ui = &ui;
        window = std::make_unique<TfrmMain>(state, TMainHooks{}, &clock);
    }
    template <typename T = QAction> T* Find(const char* name) const {
        T* found = window->findChild<T*>(name);
        // A missing child fails the test but still returns null.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString Text(int n) const { return state.LangText(n); }
};
