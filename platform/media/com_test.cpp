// COM basics: identifiers, reference counting and QueryInterface rules, apartments,
// and object creation over the device's class registry.
#include <gtest/gtest.h>

#include "media/test_support.h"

namespace plat::media::testing {
namespace {

// Fails the test unless exactly 39 characters, the terminator included, are written.
std::string Text(REFGUID g) {
  WCHAR buf[39];
  EXPECT_EQ(39, StringFromGUID2(g, buf, 39));
  return plat::ToUtf8(buf);
}

// Each identifier must format to its listed text and parse back to equal bytes, which checks both
// directions of the conversion against each other.
TEST(ComGuids, PublishedValues) {
  struct Case {
    const GUID* guid;
    const char* text;
  } cases[] = {
      {&IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
      {&IID_IBaseFilter, "{56A86895-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IPin, "{56A86891-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IEnumPins, "{56A86892-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IFileSourceFilter, "{56A868A6-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IGraphBuilder, "{56A868A9-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IMediaControl, "{56A868B1-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IBasicAudio, "{56A868B3-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IVideoWindow, "{56A868B4-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IMediaEvent, "{56A868B6-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IMediaEventEx, "{56A868C0-0AD4-11CE-B03A-0020AF0BA770}"},
      {&IID_IMediaSeeking, "{36B73880-C2C8-11CF-8B46-00805F6CEF60}"},
      {&CLSID_FilterGraph, "{E436EBB3-524F-11CE-9F53-0020AF0BA770}"},
      {&CLSID_AsyncReader, "{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
      {&CLSID_VideoRenderer, "{70E102B0-5556-11CE-97C0-00AA0055595A}"},
      {&CLSID_DSoundRender, "{79376820-07D0-11CF-A24D-0020AFD79767}"},
      {&TIME_FORMAT_MEDIA_TIME, "{7B785574-8C82-11CF-BC0C-00AA00AC74F6}"},
      {&CLSID_AACParser, "{0B212A6A-B2BE-472E-807A-D46B232F8991}"},
      {&CLSID_AACDecoder, "{6AC7C19E-8CA0-4E3D-9A9F-2881DE29E0AC}"},
      {&CLSID_MPEG4Splitter, "{D405A87A-E7E0-498C-AC13-771FE10D91DE}"},
      {&CLSID_AVISplitter, "{AEC2A3DC-E38D-43C8-BA25-66B8F3430671}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, Text(*c.guid));
    CLSID parsed{};
    EXPECT_EQ(S_OK, CLSIDFromString(plat::FromUtf8(c.text).c_str(), &parsed));
    EXPECT_TRUE(IsEqualGUID(parsed, *c.guid)) << c.text;
  }
  CLSID parsed{};
  // The last group is one digit short, so the string is 37 characters and fails the length check.
  EXPECT_TRUE(FAILED(CLSIDFromString(u"{E436EBB3-524F-11CE-9F53-0020AF0BA77}", &parsed)));
  // Without braces the first scanf literal does not match, so parsing fails.
  EXPECT_TRUE(FAILED(CLSIDFromString(u"E436EBB3-524F-11CE-9F53-0020AF0BA770", &parsed)));
}

// Codes with the top bit clear count as success, even nonzero ones such as S_FALSE.
// HRESULT_FROM_WIN32 puts a positive Win32 code under 0x8007 (2 gives 0x80070002) and leaves zero
// as S_OK.
TEST(ComResults, SeverityDecidesSuccess) {
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(SUCCEEDED(VFW_S_STATE_INTERMEDIATE));
  EXPECT_TRUE(FAILED(E_ABORT));
  EXPECT_TRUE(FAILED(VFW_E_NOT_CONNECTED));
  EXPECT_EQ(static_cast<HRESULT>(0x80070002u), HRESULT_FROM_WIN32(2));
  EXPECT_EQ(S_OK, HRESULT_FROM_WIN32(0));
}

class ComTest : public MediaTest {
 protected:
  ComTest() : MediaTest(true) {}
};

// An object from the registry must follow the QueryInterface rules (identity, symmetry, a null
// output on failure, a null-pointer check) and keep real reference counts.
TEST_F(ComTest, QueryInterfaceFollowsTheComRules) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.putv()));
  // Identity: every interface of one object gives the same IUnknown.
  ComPtr<IUnknown> a, b;
  ComPtr<IMediaControl> control;
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IUnknown, a.putv()));
  ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, control.putv()));
  ASSERT_EQ(S_OK, control->QueryInterface(IID_IUnknown, b.putv()));
  EXPECT_EQ(a.get(), b.get());
  // Symmetric: back from the other interface to the first.
  ComPtr<IGraphBuilder> back;
  EXPECT_EQ(S_OK, control->QueryInterface(IID_IGraphBuilder, back.putv()));
  EXPECT_EQ(graph.get(), back.get());
  // An interface the object lacks: E_NOINTERFACE and a null output.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, graph->QueryInterface(IID_IPin, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, graph->QueryInterface(IID_IUnknown, nullptr));
  // Reference counts are real: AddRef and Release return the new count.
  ULONG n = graph->AddRef();
  EXPECT_EQ(n - 1, graph->Release());
}

TEST_F(ComTest, ApartmentCallsNest) {
  // SetUp initialised the multithreaded model on this thread.
  EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // Balances only the S_FALSE call; the failed RPC_E_CHANGED_MODE call added no count, so SetUp's
  // own initialisation stays in place.
  CoUninitialize();
}

// The class exists but the aggregation check still fails. AsyncReader has no IMediaControl, so the
// created object is released and p is reset to null. An identifier the registry lacks gives
// REGDB_E_CLASSNOTREG, and a null output fails before any lookup.
TEST_F(ComTest, CreationFailsAsOnWindows) {
  void* p = reinterpret_cast<void*>(1);
  ComPtr<IUnknown> outer;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, outer.putv()));
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_FilterGraph, outer.get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaControl, &p));
  EXPECT_EQ(nullptr, p);
  const GUID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr));
}

// Every default class must be creatable. After RemoveClass the decoder is unknown and its output
// stays null, and RestoreDefaultClasses brings it back.
TEST_F(ComTest, EveryDeviceFilterIsInstalledUntilRemoved) {
  for (const GUID* clsid : {&CLSID_FilterGraph, &CLSID_AsyncReader, &CLSID_AACParser, &CLSID_AACDecoder,
                            &CLSID_MPEG4Splitter, &CLSID_AVISplitter, &CLSID_VideoRenderer, &CLSID_DSoundRender}) {
    ComPtr<IUnknown> object;
    EXPECT_EQ(S_OK, CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.putv()))
        << Text(*clsid);
  }
  ASSERT_TRUE(RemoveClass(CLSID_AACDecoder));
  ComPtr<IBaseFilter> decoder;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_AACDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, decoder.putv()));
  EXPECT_EQ(nullptr, decoder.get());
  RestoreDefaultClasses();
  EXPECT_TRUE(IsClassRegistered(CLSID_AACDecoder));
}

// Uses the plain device fixture, which does not initialise COM on the test thread, so
// CoCreateInstance stops at its apartment check.
class ComNoInitTest : public plat::testing::DeviceTest {};

TEST_F(ComNoInitTest, CreationNeedsAnInitialisedThread) {
  void* p = nullptr;
  EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p));
}

}  // namespace
}  // namespace plat::media::testing
