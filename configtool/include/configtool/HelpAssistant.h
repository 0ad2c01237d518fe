#pragma once
// Shows the tool's help in Qt Assistant, started on first use under remote
// control, kept running between requests, and ended with the tool.

#include <QString>

class QProcess;

class HelpAssistant {
public:
    static constexpr const char* kNamespace = "com.vorninstruments.vornopcconfig";

    HelpAssistant(const QString& program, const QString& collectionFile);
    ~HelpAssistant();
    HelpAssistant(const HelpAssistant&) = delete;
    HelpAssistant& operator=(const HelpAssistant&) = delete;

    // Whether Qt Assistant runs; says so in a message box when it cannot be started.
    bool startAssistant();
    // page: "index.html", "index.html#moduleConfiguration".
    void showDocumentation(const QString& page);

private:
    QString program_;
    QString collectionFile_;
    QProcess* process_ = nullptr;
};
