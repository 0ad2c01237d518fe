// All files or none: on a full file system, under a file-size limit and with a
// writer that fails, the old files keep what they held and no copy is left.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include "configtool/SafeWrite.h"

namespace {

// A file that cannot be opened gives "<missing>", so a lost file is told apart from one that
// exists but is empty.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A failed ASSERT here returns only from this helper, and the calling test goes on. The bytes
// reach the disk when the QFile is closed at the end of the scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The exit code stays -1 for a probe that crashed or never ran, a value that no expected exit code
// matches.
struct Probe {
    int exitCode = -1;
    QStringList output;
};

// The file-size limit and the mount namespace hold for a whole process, so these cases run in a
// child. A timeout is recorded as a failure, but the result is still returned.
Probe runProbe(const QStringList& arguments)
{
    QProcess process;
    process.start(SAFE_WRITE_PROBE, arguments);
    EXPECT_TRUE(process.waitForFinished(60000));
    Probe probe;
    probe.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    probe.output = QString::fromLocal8Bit(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return probe;
}

// The writer fails once `failAfter` calls went through; every call writes at
// most `chunk` bytes.
int writeCalls = 0;
// SetUp does not reset this one, so a test that installs scriptedWrite sets it itself.
int failAfter = 0;
std::size_t chunk = 0;
ssize_t scriptedWrite(int fd, const void* data, std::size_t size)
{
    // The count is compared before it is raised: with failAfter 1 the first call sees 0 and
    // writes, the second sees 1 and fails. Failed calls are counted too.
    if (writeCalls++ >= failAfter) {
        errno = ENOSPC;
        return -1;
    }
    // A chunk of 0 means no cap, and the whole size is passed on.
    return ::write(fd, data, chunk ? std::min(size, chunk) : size);
}

class SafeWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        writeFile(opc(), "old opc");
        writeFile(ini(), "old ini");
        writeCalls = 0;
        chunk = 0;
    }
    // The write function outlives the fixture object, so it is reset here, which also runs after a
    // test that stopped at a failed ASSERT.
    void TearDown() override { configtool::setWriteFunctionForTesting(nullptr); }

    QString opc() const { return dir_.filePath("OpcConfig.txt"); }
    QString ini() const { return dir_.filePath("vornOPCServer.ini"); }
    // Hidden files are listed too, so a leftover copy whose name starts with a dot would show.
    // Folders are not, and sorting by name lets the result be compared with a fixed list.
    QStringList names() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    void expectOldFilesOnly() const
    {
        EXPECT_EQ(readFile(opc()), "old opc");
        EXPECT_EQ(readFile(ini()), "old ini");
        EXPECT_EQ(names(), QStringList({"OpcConfig.txt", "vornOPCServer.ini"})) << "no copy is left";
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SafeWriteTest, AFailingWriterLeavesBothOldFiles)
{
    configtool::setWriteFunctionForTesting(scriptedWrite);
    // Each new text is 7 bytes and chunk is 0, so a file takes one write call: 0 lets none
    // through, 1 lets the first file through and stops at the second.
    for (const int callsBeforeFailure : {0, 1}) {  // the first file fails, or the second
        writeCalls = 0;
        failAfter = callsBeforeFailure;
        QString path;
        QString error;
        EXPECT_FALSE(
            configtool::writeFilesAtomically({{opc(), "new opc"}, {ini(), "new ini"}}, &path, &error));
        EXPECT_EQ(path, callsBeforeFailure == 0 ? opc() : ini());
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        expectOldFilesOnly();
    }
}

TEST_F(SafeWriteTest, ShortWritesAreContinuedUntilTheWholeFileIsWritten)
{
    configtool::setWriteFunctionForTesting(scriptedWrite);
    // High enough never to be reached: in chunks of 3, the 100 bytes take 34 calls and the 7 bytes
    // take 3, so 37 in all.
    failAfter = 1000;
    chunk = 3;
    const QByteArray data(100, 'd');
    QString path;
    QString error;
    ASSERT_TRUE(configtool::writeFilesAtomically({{opc(), data}, {ini(), "new ini"}}, &path, &error))
        << error.toStdString();
    EXPECT_EQ(readFile(opc()), data);
    EXPECT_EQ(readFile(ini()), "new ini");
    EXPECT_EQ(names(), QStringList({"OpcConfig.txt", "vornOPCServer.ini"}));
}

TEST_F(SafeWriteTest, AReplacementThatFailsPutsTheReplacedFilesBack)
{
    // The second target is a folder: its copy is written, but cannot take its place.
    const QString folder = dir_.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder + "/inside"));
    QString path;
    QString error;
    EXPECT_FALSE(configtool::writeFilesAtomically({{opc(), "new opc"}, {folder, "data"}}, &path, &error));
    EXPECT_EQ(path, folder);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(opc()), "old opc");
    // The target folder is not in this list, as names() returns files only; an unused copy of
    // either target would be.
    EXPECT_EQ(names(), QStringList({"OpcConfig.txt", "vornOPCServer.ini"}));
}

TEST_F(SafeWriteTest, ALinkIsReplacedWhereItPointsAndKeepsTheFileMode)
{
    const QString link = dir_.filePath("link.ini");
    ASSERT_TRUE(QFile::link(ini(), link));
    // Mode 0640 is neither the 0600 usual for private temporary files nor the 0644 that a umask of
    // 022 gives, so it survives only if it is carried over to the new file.
    ASSERT_TRUE(QFile::setPermissions(ini(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QString path;
    QString error;
    ASSERT_TRUE(configtool::writeFilesAtomically({{link, "new ini"}}, &path, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(ini()), "new ini");
    // On Unix, Qt adds the User bits according to what the current user may do, so they depend on
    // who runs the test and are masked out.
    const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFile::permissions(ini()) & ~userBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
}

TEST_F(SafeWriteTest, UnderAFileSizeLimitNothingIsReplaced)
{
    struct Case {
        const char* limit;
        const char* opcBytes;
        const char* iniBytes;
        QString failing;
    };
    // Both too large; the first fits and the second does not.
    for (const Case& c : {Case{"40", "1000", "1000", opc()}, Case{"40", "30", "100", ini()}}) {
        // The limit applies to each file, not to the sum. With 40, a file of 30 bytes is complete
        // before the one of 100 fails. A write past the limit raises SIGXFSZ, which by default
        // ends the process, so exit code 1 instead of -1 also shows that the probe lived to report
        // the error.
        const Probe probe = runProbe({"fsize", c.limit, opc(), c.opcBytes, ini(), c.iniBytes});
        EXPECT_EQ(probe.exitCode, 1) << probe.output.join('\n').toStdString();
        ASSERT_FALSE(probe.output.isEmpty());
        EXPECT_TRUE(probe.output[0].startsWith("failed " + c.failing + ": "))
            << probe.output[0].toStdString();
        expectOldFilesOnly();
    }
    // A file of exactly the limit, 100 bytes of 100, must still be written.
    const Probe fits = runProbe({"fsize", "100", opc(), "100", ini(), "60"});
    EXPECT_EQ(fits.exitCode, 0);
    EXPECT_EQ(readFile(opc()), QByteArray(100, 'x'));
}

TEST(SafeWriteOnAFullFileSystem, LeavesBothOldFilesOrWritesBoth)
{
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    struct Case {
        const char* freePages;
        QStringList expected;
    };
    // A copy of 4000 bytes takes one page of 4096. With 0 free pages the first copy fails, with 1
    // the second does, and 4 leave room for both while the old files still hold their own pages.
    const Case cases[] = {
        {"0",
         {"failed " + mountPoint.path() + "/OpcConfig.txt: " + QString::fromLocal8Bit(std::strerror(ENOSPC)),
          "OpcConfig.txt old OpcConfig.txt", "vornOPCServer.ini old vornOPCServer.ini"}},
        // Room for the first copy only.
        {"1",
         {"failed " + mountPoint.path() +
              "/vornOPCServer.ini: " + QString::fromLocal8Bit(std::strerror(ENOSPC)),
          "OpcConfig.txt old OpcConfig.txt", "vornOPCServer.ini old vornOPCServer.ini"}},
        {"4", {"written", "OpcConfig.txt 4000 bytes", "vornOPCServer.ini 4000 bytes"}},
    };
    for (const Case& c : cases) {
        // The mount exists only in the probe's namespace and goes away with it, so each case
        // starts on a fresh file system and the folder seen by this process stays empty.
        const Probe probe = runProbe(
            {"tmpfs", mountPoint.path(), c.freePages, "OpcConfig.txt", "4000", "vornOPCServer.ini", "4000"});
        // GTEST_SKIP returns from the test, so the remaining cases are not tried either.
        if (probe.exitCode == 77)
            GTEST_SKIP() << "no file system can be mounted here";
        // The whole output is compared, so a leftover copy would fail the test as an extra line.
        EXPECT_EQ(probe.output, c.expected) << "free pages " << c.freePages;
    }
}
