// The task list at scale, with the real toolkit (offscreen unless a platform
// is set): how long the window's thread is held while rows go in, one by one
// as AppendListItem puts them and all at once as ReplaceListItems does, and
// then, with a million rows, while one is selected, the list is scrolled to
// its end, rows are marked and the rows are cleared; and how long the whole
// window then takes to draw.
//
// Options: --rows N (the large list; 1,000,000 by default), --appended N (rows
// put in one by one; 100,000 by default, 0 for none).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit.h"
#include "platform/toolkit_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr int List = 1, Flushed = 2;

// Lets the window's thread do what waits for it, then has the whole window
// drawn (into a screenshot, whose file is written too) and gives the time it took.
double Flush() {
    const auto start = Clock::now();
    tk::PostEvent(tk::Event{tk::EventKind::Notice, Flushed});
    while (true) {
        const tk::Event event = tk::WaitForEvent();
        if (event.kind == tk::EventKind::Notice && event.control == Flushed) break;
    }
    const std::string shot = (std::filesystem::temp_directory_path() / "task-rows-bench.png").string();
    tk::drive::SaveWindowScreenshot(shot);
    std::filesystem::remove(shot);
    return MillisecondsSince(start);
}

// The time of `step` on the window's thread, and of the flush after it.
void Measure(const char* what, const std::function<void()>& step) {
    const auto start = Clock::now();
    step();
    const double took = MillisecondsSince(start);
    const double flush = Flush();
    std::printf("%-52s %9.1f ms (then %6.1f ms to draw the window)\n", what, took, flush);
    std::fflush(stdout);
}

std::vector<std::string> Cells(int rows) {
    std::vector<std::string> cells;
    cells.reserve(std::size_t(rows) * 2);
    for (int row = 0; row < rows; ++row) {
        cells.push_back("/home/user/archive/photos/2024/holiday/some-folder/IMG_" + std::to_string(row) + ".jpg");
        cells.push_back("Queued");
    }
    return cells;
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 1000000, appended = 100000;
    for (int at = 1; at + 1 < argc; at += 2) {
        if (std::strcmp(argv[at], "--rows") == 0) rows = std::atoi(argv[at + 1]);
        if (std::strcmp(argv[at], "--appended") == 0) appended = std::atoi(argv[at + 1]);
    }
    tk::StartToolkit();
    tk::OpenMainWindow(540, 540, "Task rows");
    tk::UseWindowAsParent();
    tk::CreateTaskList(List, 0, 0, 492, 220);
    tk::AddListColumn(List, "Files", 240);
    tk::AddListColumn(List, "Results", 245);
    Flush();

    if (appended > 0) {
        const std::vector<std::string> cells = Cells(appended);
        const std::string name = std::to_string(appended) + " rows, one by one (AppendListItem)";
        Measure(name.c_str(), [&] {
            for (std::size_t at = 0; at < cells.size(); at += 2) tk::AppendListItem(List, cells[at] + "\nQueued");
        });
        Measure("  cleared (ClearListItems)", [] { tk::ClearListItems(List); });
    }
    for (int count : {std::min(rows, 100000), rows}) {
        std::vector<std::string> cells = Cells(count);
        const std::string name = std::to_string(count) + " rows at once (ReplaceListItems)";
        Measure(name.c_str(), [&] { tk::ReplaceListItems(List, std::move(cells)); });
        if (count != rows) continue;
        Measure("  the last row selected", [&] { tk::drive::SelectListItem(List, count - 1, true); });
        Measure("  scrolled to the end", [&] { tk::ScrollList(List, 0, 20 * count); });
        Measure("  1,000 rows marked, with tips", [&] {
            for (int row = count - 1000; row < count; ++row) {
                tk::SetListItemResultIf(List, row, 1, std::string(64, 'a'), "tip", true, tk::RowMark::Match, 0,
                                        tk::GetListItemText(List, row, 0));
            }
        });
        Measure("  replaced by one row", [] { tk::ReplaceListItems(List, {"one", "Queued"}); });
    }
    tk::StopToolkit();
    return 0;
}
