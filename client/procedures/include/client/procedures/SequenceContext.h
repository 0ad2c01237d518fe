#pragma once
// What every device sequence of the client runs with: the module it acts on,
// held through a guarded pointer so that a module removed meanwhile ends the
// sequence; a pause that keeps the program's events running; the prompts it
// asks and tells the operator through, with the widget they belong to; and
// a sink for its diagnostic lines.

#include <QPointer>
#include <QString>

#include <functional>

#include "client/device/BaseModule.h"

class QWidget;

namespace desktop {
class Prompts;
}

struct SequenceContext {
    QPointer<BaseModule> module;
    std::function<void(int milliseconds)> pause;
    desktop::Prompts& prompts;
    QWidget* promptParent = nullptr;
    std::function<void(const QString& line)> log = {};
};
