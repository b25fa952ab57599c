#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "refresh/badfeedlog.h"
#include "testfiles.h"

namespace quorvel {
namespace {

using test::readFile;
using test::writeFile;

QList<QByteArray> linesOf(const QByteArray& log) {
    QList<QByteArray> lines = log.split('\n');
    EXPECT_TRUE(lines.takeLast().isEmpty()) << "the log ends with a line end";
    for (QByteArray& line : lines) {
        EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
        line.chop(1);
    }
    return lines;
}

TEST(BadFeedLogUrls, EveryUrlStaysOnOneLineWithoutUserInfo) {
    const std::pair<QString, QByteArray> cases[] = {
        {"http://user:secret@127.0.0.1:8/a\r\n01/01/2030-00:00:00 forged\t\x01\x7f",
         "http://127.0.0.1:8/a%0D%0A01/01/2030-00:00:00%20forged%09%01%7F"},
        {QString("http://h/") + QChar(0x80) + QChar(0x9F) + QChar(0xA0) + QChar(0x2028) +
             QChar(0x2029) + "caf" + QChar(0xE9),
         "http://h/%C2%80%C2%9F\xC2\xA0%E2%80%A8%E2%80%A9caf\xC3\xA9"},
        {"https://a@b:pw@host/x?y@z", "https://host/x?y@z"},
        {"http://host/path@kept", "http://host/path@kept"},
        {"no scheme@all %41", "no%20scheme@all%20%41"},
    };
    for (const auto& [url, logged] : cases)
        EXPECT_EQ(loggedUrl(url), logged) << url.toStdString();
    const QByteArray huge = loggedUrl("http://h/" + QString(20000, QChar(' ')));
    EXPECT_LE(huge.size(), 8192);
    EXPECT_TRUE(huge.endsWith("%20")) << "never half an escape";
}

class BadFeedLogFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.path() + "/error.log";
};

TEST_F(BadFeedLogFile, HeadingOnceThenOneLinePerFailureAcrossCycles) {
    {
        BadFeedLog cycle(path);
        EXPECT_TRUE(cycle.logBadFeed("http://127.0.0.1:1/a"));
        EXPECT_TRUE(cycle.logBadFeed("http://127.0.0.1:1/b\nc"));
    }
    {
        BadFeedLog cycle(path);
        EXPECT_TRUE(cycle.logBadFeed(""));
    }
    const QList<QByteArray> lines = linesOf(readFile(path));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], kErrorLogHeading);
    // The system's date and time formats may hold spaces; the URL never does.
    const QRegularExpression entry(R"(^.+-.+ (\S*)$)");
    const QStringList urls{"http://127.0.0.1:1/a", "http://127.0.0.1:1/b%0Ac", ""};
    for (int i = 0; i < urls.size(); ++i) {
        const auto match = entry.match(QString::fromUtf8(lines[i + 1]));
        ASSERT_TRUE(match.hasMatch()) << lines[i + 1].toStdString();
        EXPECT_EQ(match.captured(1), urls[i]);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BadFeedLogFile, StaysUnderItsLimitDroppingTheOldestEntriesAndKeepingTheHeading) {
    constexpr qint64 limit = 4096;
    {
        BadFeedLog cycle(path, limit);
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(cycle.logBadFeed(QStringLiteral("http://127.0.0.1:1/%1").arg(i)));
            ASSERT_LE(QFileInfo(path).size(), limit) << i;
        }
    }
    // A later cycle trims an oversized log (left by an older version) too.
    const QByteArray heading = QByteArray(kErrorLogHeading) + "\r\n";
    const QByteArray entries = readFile(path).mid(heading.size());
    ASSERT_TRUE(writeFile(path, heading + QByteArray(limit, 'x') + "\r\n" + entries));
    BadFeedLog later(path, limit);
    ASSERT_TRUE(later.logBadFeed("http://127.0.0.1:1/300"));
    const QList<QByteArray> lines = linesOf(readFile(path));
    EXPECT_LE(QFileInfo(path).size(), limit);
    EXPECT_EQ(lines.first(), kErrorLogHeading);
    EXPECT_TRUE(lines.last().endsWith(" http://127.0.0.1:1/300"));
    EXPECT_GT(lines.size(), 3) << "only as much as needed goes";
    for (const QByteArray& line : lines.mid(1))
        EXPECT_TRUE(line.contains("http://127.0.0.1:1/")) << line.toStdString();
    const int oldestKept = lines[1].mid(lines[1].lastIndexOf('/') + 1).toInt();
    EXPECT_EQ(oldestKept, 300 - (lines.size() - 2)) << "the newest entries stay, in order";
}

TEST_F(BadFeedLogFile, APlantedLinkIsReplacedAndAPlantedFifoRefusedNeverWrittenThrough) {
    const QString victim = dir.path() + "/profile";
    ASSERT_TRUE(writeFile(victim, "the user's own file\n"));
    ASSERT_TRUE(QFile::link(victim, path));
    {
        BadFeedLog cycle(path);
        EXPECT_TRUE(cycle.logBadFeed("http://127.0.0.1:1/a"));
    }
    EXPECT_EQ(readFile(victim), "the user's own file\n");
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_TRUE(readFile(path).startsWith(kErrorLogHeading));

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    BadFeedLog cycle(path);
    EXPECT_FALSE(cycle.logBadFeed("http://127.0.0.1:1/a")) << "refused without hanging";
    EXPECT_FALSE(cycle.logBadFeed("http://127.0.0.1:1/b"));
}

} // namespace
} // namespace quorvel
