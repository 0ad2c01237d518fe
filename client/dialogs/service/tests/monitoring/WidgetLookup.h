#pragma once
// Finds a dialog's widget by its object name, so that tests see the form as
// the user and the main window do. A missing name fails the test at once.
#include <gtest/gtest.h>

#include <QObject>
#include <QString>
#include <stdexcept>

template <class T>
T* widget(QObject* dialog, const char* name) {
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    if (!found) {
        ADD_FAILURE() << "no widget named " << name;
        throw std::runtime_error(name);
    }
    return found;
}
