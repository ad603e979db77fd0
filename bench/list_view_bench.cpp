// Paging the video player's list through models of growing size: each page reads only
// its own rows and redraws through one memory bitmap, so the time per page stays flat
// however many videos the model holds.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "kernel/device.h"
#include "list_view.h"

namespace {

class CountingModel : public CListModel {
 public:
  explicit CountingModel(int count) : m_count(count) {}
  void OnItemChosen(int) override {}
  int GetCount() override { return m_count; }
  CString GetItem(int) override { return CString(u"A video file with an ordinary name.avi"); }
  CString GetPath(int index) override { return GetItem(index); }

 private:
  int m_count;
};

struct Page {
  std::unique_ptr<plat::DeviceScope> device;
  CWnd parent;
  std::unique_ptr<CGenericLstView> list{new CGenericLstView};

  Page() {
    plat::DeviceOptions o;
    o.root = (std::filesystem::temp_directory_path() / "list_view_bench_device").string();
    std::filesystem::create_directories(o.root);
    device = std::make_unique<plat::DeviceScope>(o);
    parent.Attach(CreateWindowExW(0, WC_STATICW, u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                                  nullptr, nullptr));
    list->CStatic::Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10), &parent, 1050);
    CSkinListCtrlItem record;
    record.m_rcPosition = RECT{20, 40, 400, 240};
    record.m_nFontSize = 18;
    list->Create(&record, nullptr, nullptr, 4);
  }
  ~Page() {
    if (list->m_scrollBar.m_hWnd) list->m_scrollBar.DestroyWindow();
    list->DestroyWindow();
    list.reset();
    DestroyWindow(parent.Detach());
  }
};

void PageDownThroughModel(benchmark::State& state) {
  Page page;
  CountingModel model(static_cast<int>(state.range(0)));
  model.Attach(page.list.get());
  model.Refresh();
  for (auto _ : state) page.list->PageDown(1);
  state.SetItemsProcessed(state.iterations());
  model.Detach();
}
BENCHMARK(PageDownThroughModel)->Arg(100)->Arg(10000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
