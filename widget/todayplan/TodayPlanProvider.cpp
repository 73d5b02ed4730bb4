#include "widget/todayplan/TodayPlanProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <filesystem>
#include <optional>
#include <string_view>

#include "corvane/base/Date.h"
#include "platform/AppGroupContainer.h"
#include "widget/todayplan/TodayPlanEntry.h"

namespace pimo::widget {

namespace {

corvane::Date dateOf(const QDateTime& moment) {
    return corvane::Date::fromUnixSeconds(static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0);
}

// The whole file, or nothing when it cannot be opened or read through, is no regular file, or is
// larger than a snapshot can be (then with one line in the log). It is opened without waiting and
// without following a link: a pipe or a device put in its place would otherwise hold the host's
// only thread in open() or read(), and a link could lead the widget to read any file of the user.
std::optional<QByteArray> readSnapshotFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    QByteArray bytes = file.read(TodayPlanProvider::kLargestFileBytes + 1);
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    if (bytes.size() > TodayPlanProvider::kLargestFileBytes) {
        qWarning("[TodayPlanWidget] %s is larger than %lld bytes and is not read", path.c_str(),
                 static_cast<long long>(TodayPlanProvider::kLargestFileBytes));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

TodayPlanProvider::TodayPlanProvider(Clock now) : now_(std::move(now)) {}

std::shared_ptr<const TimelineEntry> TodayPlanProvider::placeholder(const TimelineContext&) const {
    const QDateTime now = now_();
    return std::make_shared<TodayPlanEntry>(now, sampleSnapshot(now));
}

void TodayPlanProvider::getSnapshot(const TimelineContext&, EntryCompletion completion) const {
    TodayPlanWidgetSnapshot snapshot = loadSnapshot();
    completion(std::make_shared<TodayPlanEntry>(now_(), std::move(snapshot)));
}

void TodayPlanProvider::getTimeline(const TimelineContext&, TimelineCompletion completion) const {
    TodayPlanWidgetSnapshot snapshot = loadSnapshot();
    Timeline timeline;
    timeline.entries.push_back(std::make_shared<TodayPlanEntry>(now_(), std::move(snapshot)));
    // Counted from a second reading of the clock, not from the entry or the snapshot's date.
    timeline.reloadAfter = now_().addSecs(kRefreshMinutes * 60);
    completion(std::move(timeline));
}

TodayPlanWidgetSnapshot TodayPlanProvider::sampleSnapshot(const QDateTime& now) {
    TodayPlanWidgetSnapshot sample;
    sample.schemaVersion = 2;
    sample.updatedAt = dateOf(now);
    sample.hasDocument = true;
    sample.documentTitle = "计划示例";
    sample.tags = {"工作"};
    sample.description = "一句话描述与首页计划卡一致。";
    sample.progress = 0.45;
    sample.tasks = {{"简单待办", false, false, 0, 0}, {"嵌套计划", true, false, 2, 5}};
    return sample;
}

TodayPlanWidgetSnapshot TodayPlanProvider::loadSnapshot() const {
    const auto empty = [this] { return TodayPlanWidgetSnapshot::empty(dateOf(now_())); };
    const auto container = platform::appGroupContainerURL(TodayPlanWidgetSnapshot::kAppGroupIdentifier);
    if (!container) return empty();
    const auto bytes = readSnapshotFile(*container / TodayPlanWidgetSnapshot::kFileName);
    if (!bytes) return empty();
    auto snapshot = TodayPlanWidgetSnapshot::fromJSON(std::string_view(bytes->constData(), bytes->size()));
    return snapshot ? std::move(*snapshot) : empty();
}

}  // namespace pimo::widget
