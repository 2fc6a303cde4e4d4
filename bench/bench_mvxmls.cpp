// Parsing and writing a 10 MB XML document with the XML model, beside libxml2 parsing the same text.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>

#include "document/mvencodings.h"
#include "document/mvxmls.h"

using namespace kv;

namespace {

// A document shaped like a large native header: frames with attributes and layer children whose
// texts hold Japanese, escapes and line breaks.
std::string MakeText(uint8_t Encoding)
{
    TMvXml x;
    x.SetEncoding(Encoding);
    x.Name = "Document";
    x.SetAttributeInt("Version", 2);
    x.SetAttributeInt("Width", 640);
    x.SetAttributeInt("Height", 480);
    size_t approx = 0;
    // The size is estimated at 560 bytes a frame, not measured, so the loop ends after 18,725
    // frames whatever the encoding. Both texts therefore hold the same elements, though their
    // lengths differ: Japanese characters mostly take three bytes in UTF-8 and two in Shift-JIS.
    for (int f = 0; approx < 10u * 1024 * 1024; ++f) {
        TMvXmlElement* frame = x.AddChild("Frame");
        frame->SetAttribute("Name", "Frame " + std::to_string(f) + " \xE3\x83\x95\xE3\x83\xAC\xE3\x83\xBC\xE3\x83\xA0");
        frame->SetAttributeInt("Delay", 100 + f % 7);
        frame->SetAttributeInt("TransColor", -1);
        frame->SetAttributeBool("Visible", f % 3 != 0);
        for (int l = 0; l < 4; ++l) {
            TMvXmlElement* layer = frame->AddChild("Layer");
            // The ampersand and angle brackets cannot stand as they are in an attribute value, so
            // every layer name makes the writer escape and the parser unescape.
            layer->SetAttribute("Name", "\xE3\x83\xAC\xE3\x82\xA4\xE3\x83\xA4 " + std::to_string(l) + " & <copy>");
            layer->SetAttributeInt("Opacity", 255 - l);
            layer->SetAttributeInt("X", l * 3);
            layer->SetAttributeInt("Y", -l);
            layer->AddChildText("Comment", "line one\r\nline \"two\" \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
        }
        approx += 560;
    }
    TMemoryStream m;
    x.SaveToStream(m);
    // Copies the text out before the stream is destroyed.
    return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

const std::string& Utf8Text()
{
    static const std::string text = MakeText(MvXmlUtf8);
    return text;
}

const std::string& SjisText()
{
    static const std::string text = MakeText(MvXmlShiftJis);
    return text;
}

// The tree is built and destroyed inside each pass, so freeing it is timed, as xmlFreeDoc is in
// the libxml2 run. Callers pass a text that is already made, which keeps its generation out of the
// loop.
void ParseBench(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        TMvXml x;
        TBytesStream s(text.data(), static_cast<int64_t>(text.size()));
        x.LoadFromStream(s);
        benchmark::DoNotOptimize(x.GetChildCount());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_XmlParseUtf8(benchmark::State& state) { ParseBench(state, Utf8Text()); }
BENCHMARK(BM_XmlParseUtf8)->Unit(benchmark::kMillisecond);

void BM_XmlParseShiftJis(benchmark::State& state) { ParseBench(state, SjisText()); }
BENCHMARK(BM_XmlParseShiftJis)->Unit(benchmark::kMillisecond);

void BM_XmlParseLibxml2(benchmark::State& state)
{
    const std::string& text = Utf8Text();
    for (auto _ : state) {
        // XML_PARSE_HUGE lifts the parser's built-in size limits, and XML_PARSE_NONET forbids
        // network access. The length is passed as an int, which 10 MB fits easily.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE);
        if (!doc)
            state.SkipWithError("libxml2 refused the text");
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlParseLibxml2)->Unit(benchmark::kMillisecond);

void WriteBench(benchmark::State& state, uint8_t Encoding)
{
    const std::string& text = Utf8Text();
    TMvXml x;
    TBytesStream s(text.data(), static_cast<int64_t>(text.size()));
    x.LoadFromStream(s);
    // Set after loading, so both write benchmarks start from the same tree and differ only in the
    // output encoding.
    x.SetEncoding(Encoding);
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new stream for each pass means that growing its memory is part of the write time.
        TMemoryStream m;
        x.SaveToStream(m);
        bytes = m.Size();
        benchmark::DoNotOptimize(m.Memory());
    }
    // The rate uses the size written, not the size of the UTF-8 text loaded. Each pass writes the
    // same tree, so the last size stands for all.
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_XmlWriteUtf8(benchmark::State& state) { WriteBench(state, MvXmlUtf8); }
BENCHMARK(BM_XmlWriteUtf8)->Unit(benchmark::kMillisecond);

void BM_XmlWriteShiftJis(benchmark::State& state) { WriteBench(state, MvXmlShiftJis); }
BENCHMARK(BM_XmlWriteShiftJis)->Unit(benchmark::kMillisecond);

}  // namespace
