/*
 * Parses the host's command line into HostOptions in one pass, then checks that the options fit
 * together. An ArgumentReader walks the list with one index; options that take a value advance
 * that index to consume the next argument. The first unknown or malformed option stops parsing
 * with a BadArguments error. After the walk, finish settles the mode: help wins over everything,
 * the render options need --render-once, and --render-once needs a family and an output file but
 * refuses a placements file.
 */
#include "widget/host/HostOptions.h"

#include "widget/host/HostError.h"
#include "widget/host/WidgetFamilies.h"

namespace pimo::widget {

namespace {

platform::Error badArguments(const QString& reason) { return hostError(HostErrorCode::BadArguments, reason); }

// Reads the options one by one; an option that takes a value takes the next argument.
class ArgumentReader {
public:
    explicit ArgumentReader(const QStringList& arguments) : arguments_(arguments) {}

    platform::Expected<HostOptions> read() {
        // value() advances index_ onto the value it takes, so the loop's increment then moves past
        // it.
        for (index_ = 0; index_ < arguments_.size(); ++index_) {
            if (auto read = readOption(arguments_[index_]); !read) return read.error();
        }
        return finish();
    }

private:
    platform::Expected<void> readOption(const QString& option) {
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return set(options_.mode, HostOptions::Mode::Help);
        // A repeated flag or value option overwrites the earlier one.
        if (option == QLatin1String("--verbose")) return set(options_.verbose, true);
        if (option == QLatin1String("--wait")) return set(options_.waitForOtherHost, true);
        // Kept apart from mode, so a --help given anywhere still wins and finish can check the
        // other options before switching to RenderOnce.
        if (option == QLatin1String("--render-once")) return set(renderOnce_, true);
        if (option == QLatin1String("--plugins")) return value(option, options_.pluginFolder);
        if (option == QLatin1String("--config")) return value(option, options_.placementsFile);
        if (option == QLatin1String("--kind")) return value(option, options_.kind);
        if (option == QLatin1String("--out")) return value(option, options_.outputFile);
        if (option == QLatin1String("--family")) return family(option);
        return badArguments(QStringLiteral("未知的参数“%1”").arg(option));
    }

    template <class T>
    platform::Expected<void> set(T& field, T value) {
        field = value;
        return {};
    }

    platform::Expected<void> value(const QString& option, QString& field) {
        // Only a missing or empty next argument is refused. Anything else is taken as the value,
        // even when it starts with "--", so "--out --verbose" sets the output file to "--verbose".
        if (index_ + 1 >= arguments_.size() || arguments_[index_ + 1].isEmpty()) {
            return badArguments(QStringLiteral("%1 后面缺少取值").arg(option));
        }
        field = arguments_[++index_];
        return {};
    }

    platform::Expected<void> family(const QString& option) {
        QString name;
        if (auto read = value(option, name); !read) return read;
        const auto family = widgetFamilyNamed(name);
        if (!family) return badArguments(QStringLiteral("未知的尺寸“%1”（可用：small、medium、large）").arg(name));
        options_.family = *family;
        // Tracked separately because family defaults to Medium, so the field alone cannot show
        // whether --family was given.
        hasFamily_ = true;
        return {};
    }

    platform::Expected<HostOptions> finish() {
        // Help returns before any consistency check, so --help alongside conflicting options still
        // succeeds.
        if (options_.mode == HostOptions::Mode::Help) return options_;
        // value() already refuses an empty --kind or --out, so an empty field here means the
        // option was absent.
        const bool renderArguments = hasFamily_ || !options_.outputFile.isEmpty() || !options_.kind.isEmpty();
        if (!renderOnce_) {
            if (renderArguments)
                return badArguments(QStringLiteral("--family、--out 与 --kind 只能与 --render-once 一起使用"));
            return options_;
        }
        if (!hasFamily_ || options_.outputFile.isEmpty()) {
            return badArguments(QStringLiteral("--render-once 需要 --family 与 --out"));
        }
        // --plugins may go with --render-once, but --config may not.
        if (!options_.placementsFile.isEmpty())
            return badArguments(QStringLiteral("--render-once 不读取布置文件（--config）"));
        options_.mode = HostOptions::Mode::RenderOnce;
        return options_;
    }

    const QStringList& arguments_;
    qsizetype index_ = 0;
    HostOptions options_;
    bool renderOnce_ = false;
    bool hasFamily_ = false;
};

}  // namespace

// A fresh reader holds all parse state, so nothing carries over from one call to the next.
platform::Expected<HostOptions> HostOptions::parse(const QStringList& arguments) {
    return ArgumentReader(arguments).read();
}

QString HostOptions::usage() {
    return QStringLiteral(
        "用法：\n"
        "  pimo-widget-host [--plugins 文件夹] [--config 文件] [--verbose] [--wait]\n"
        "      显示布置好的桌面小组件，并在应用发来刷新请求时重画。\n"
        "  pimo-widget-host --render-once --family small|medium|large --out 文件.png [--kind 种类] "
        "[--plugins 文件夹]\n"
        "      把小组件此刻的样子画成 PNG 图片后退出。\n"
        "\n"
        "选项：\n"
        "  --plugins 文件夹  小组件插件所在的文件夹（默认：程序旁的 plugins）\n"
        "  --config 文件     小组件布置文件（默认：$XDG_CONFIG_HOME/pimo/widgets.json）\n"
        "  --verbose         每次重画时把小组件显示的文字写到标准输出\n"
        "  --wait            已有宿主在运行时不退出，不作声地等它结束后接替它\n"
        "  --help            显示本说明\n");
}

}  // namespace pimo::widget
