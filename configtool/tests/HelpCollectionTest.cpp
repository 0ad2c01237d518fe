// The help collection the build makes holds the pages the tool asks for.
#include <QHelpEngineCore>
#include <QUrl>

#include "ToolFixture.h"
#include "configtool/HelpAssistant.h"

using HelpCollectionTest = ToolFixture;

TEST_F(HelpCollectionTest, HoldsThePagesTheToolAsksFor)
{
    // A copy: the help engine may write to its collection.
    for (const char* name : {"vornOpcConfig.qhc", "vornOpcConfig.qch"})
        ASSERT_TRUE(QFile::copy(QString(VORN_BIN_DIR "/") + name, root_.filePath(name))) << name;
    QHelpEngineCore engine(root_.filePath("vornOpcConfig.qhc"));
    ASSERT_TRUE(engine.setupData()) << engine.error().toStdString();
    EXPECT_TRUE(engine.registeredDocumentations().contains(HelpAssistant::kNamespace));
    const QByteArray page =
        engine.fileData(QUrl(QString("qthelp://%1/doc/index.html").arg(HelpAssistant::kNamespace)));
    EXPECT_TRUE(page.contains("id=\"moduleConfiguration\"")) << page.left(200).toStdString();
    EXPECT_TRUE(page.contains("id=\"serverConfiguration\""));
}
