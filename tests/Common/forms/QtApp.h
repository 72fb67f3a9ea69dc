#pragma once
#include <QApplication>

// The application object lives in main() (test_main.cpp), for the whole test program.
inline QApplication& TestApp() { return *static_cast<QApplication*>(QCoreApplication::instance()); }
