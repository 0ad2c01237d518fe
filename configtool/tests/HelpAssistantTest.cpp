// The help launcher against a stand-in help program, and the collection the build makes.
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>

#include <signal.h>

#include "ToolFixture.h"
#include "configtool/HelpAssistant.h"
#include "configtool/ToolSettings.h"

namespace {

// The start of each request line on the help program's standard input; the page and a newline
// follow.
const QByteArray kRequest = QByteArray("SetSource qthelp://") + HelpAssistant::kNamespace + "/doc/";

// Signal 0 only asks whether the process exists. A pid of 0 or below would address process groups
// and never counts as gone. An ended child still exists until it is waited for, so true also means
// that it was reaped.
bool gone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0;
}

}  // namespace

class HelpAssistantTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        // The script notes its arguments one to a line, then its process id, and then becomes cat,
        // which copies the requests to a file. exec keeps the process id, so the id noted is that
        // of the reader. Appending keeps the records of earlier starts.
        program_ =
            standIn("assistant-stand-in", "printf '%s\\n' \"$@\" >> '" + path("args") + "'\necho $$ >> '" +
                                              path("pids") + "'\nexec cat >> '" + path("input") + "'\n");
    }
    QByteArray path(const char* name) const { return root_.filePath(name).toUtf8(); }
    QByteArray recorded(const char* name) const { return read(root_.filePath(name)); }
    // Gives one id for each start, oldest first. The empty piece after the last newline does not
    // convert and is left out.
    QList<pid_t> pids() const
    {
        QList<pid_t> list;
        for (const QByteArray& line : recorded("pids").split('\n')) {
            bool ok = false;
            const int pid = line.toInt(&ok);
            if (ok && pid > 0)
                list << pid;
        }
        return list;
    }
    QString program_;
};

TEST_F(HelpAssistantTest, HelpButtonAsksForThePageOfTheCurrentTab)
{
    setSetting("help/program", program_);
    auto window = openWindow();
    auto* help = child<QPushButton>(*window, "buttonHelp");
    EXPECT_EQ(help->shortcut(), QKeySequence(Qt::Key_F1));
    help->click();
    child<QTabWidget>(*window, "tabWidget")->setCurrentIndex(1);
    help->click();

    const QByteArray expected = kRequest + "index.html\n" + kRequest + "index.html#moduleConfiguration\n";
    // The requests pass through a pipe to another process, so the file fills some time after the
    // click.
    EXPECT_TRUE(eventually([&] { return recorded("input") == expected; })) << recorded("input").toStdString();
    // Started once, with the collection beside the program.
    const QString collection = QDir(QCoreApplication::applicationDirPath()).filePath("vornOpcConfig.qhc");
    EXPECT_EQ(recorded("args"), "-collectionFile\n" + collection.toUtf8() + "\n-enableRemoteControl\n");
    EXPECT_TRUE(prompts_.calls_.isEmpty());

    // The tool's end ends the help program.
    ASSERT_EQ(pids().size(), 1);
    // No waiting here: the process must be ended and reaped by the time the window's destructor
    // returns.
    window.reset();
    EXPECT_TRUE(gone(pids()[0]));
}

TEST_F(HelpAssistantTest, StartsAgainAfterTheUserClosedIt)
{
    HelpAssistant assistant(program_, "help.qhc");
    assistant.showDocumentation("index.html");
    ASSERT_TRUE(eventually([&] { return recorded("input") == kRequest + "index.html\n"; }));
    ASSERT_EQ(pids().size(), 1);
    const pid_t first = pids()[0];
    ASSERT_GT(first, 0);
    ::kill(first, SIGTERM);
    // Once the old process is gone, only a newly started one can take the next request.
    ASSERT_TRUE(eventually([&] { return gone(first); }));

    assistant.showDocumentation("index.html#moduleConfiguration");
    EXPECT_TRUE(eventually([&] {
        return recorded("input") == kRequest + "index.html\n" + kRequest + "index.html#moduleConfiguration\n";
    })) << recorded("input").toStdString();
    EXPECT_EQ(pids().size(), 2);
    EXPECT_EQ(recorded("args").count("-collectionFile\nhelp.qhc\n-enableRemoteControl\n"), 2);
}

TEST_F(HelpAssistantTest, ProgramThatCannotStartIsNamedInTheMessage)
{
    const QString missing = root_.filePath("no-such-assistant");
    HelpAssistant assistant(missing, "help.qhc");
    // This failed start and the one below give one message each, which makes the two counted.
    EXPECT_FALSE(assistant.startAssistant());
    assistant.showDocumentation("index.html");  // tries again
    ASSERT_EQ(prompts_.calls_.size(), 2);
    EXPECT_EQ(prompts_.calls_[1].kind, "critical");
    EXPECT_EQ(prompts_.calls_[1].title, "vorn OPC Config");
    EXPECT_EQ(prompts_.calls_[1].text, "Unable to launch Qt Assistant (" + missing + ")");
}

TEST_F(HelpAssistantTest, QtAssistantIsTheDefault)
{
    // With no program configured the result may be a bare name or a full path, so only its file
    // name is compared.
    const QString found = configtool::helpProgram();
    EXPECT_EQ(QFileInfo(found).fileName(), "assistant");
    // Fails only when neither the search path nor the result itself leads to an executable file.
    EXPECT_FALSE(QStandardPaths::findExecutable(found).isEmpty() && !QFileInfo(found).isExecutable())
        << found.toStdString();
    setSetting("help/program", program_);
    EXPECT_EQ(configtool::helpProgram(), program_);
}
