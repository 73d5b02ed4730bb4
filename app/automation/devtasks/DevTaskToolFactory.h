#pragma once

namespace corvane {
class Clock;
}

namespace pimo {

class CoordinatedFileIO;
class PimoMacToolAssembly;

// Makes `assembly` build the development-task file tools by name: "task_md" ("开发任务 Markdown")
// on `io`, "task_archive" ("任务归档") and "copy_file" ("拷贝文件"), each working inside the
// assembly context's workspace root; `clock` dates archives and copies. Called once at start-up,
// before the first tool set is assembled; `io` and `clock` must outlive every tool built.
void installDevTaskTools(PimoMacToolAssembly& assembly, CoordinatedFileIO& io, const corvane::Clock& clock);

}  // namespace pimo
