// The user's grid sets kept in "grid.xml", and the four built-in ones.
#include "shell/gridsets.h"

#include <sys/stat.h>

#include "document/mvxmls.h"
#include "platform/sysutils.h"
#include "services/kvheader.h"

namespace kv {

// The list owns the set and the caller gets a plain pointer to fill in. Each set is allocated on
// its own, so the pointer survives later Add and Move calls; it ends with Delete of that set or
// with Clear.
TGridDataSet* TGridDataSets::Add()
{
    auto set = std::make_unique<TGridDataSet>();
    set->Main = TGridData{};
    items_.push_back(std::move(set));
    return items_.back().get();
}

void TGridDataSets::Delete(int Index)
{
    if (Index >= 0 && Index < GetCount())
        items_.erase(items_.begin() + Index);
}

// To is the item's index in the finished list. With A B C D, Move(0, 2) first leaves B C D and
// then inserts at 2, giving B C A D. An index out of range changes nothing.
void TGridDataSets::Move(int From, int To)
{
    if (From < 0 || From >= GetCount() || To < 0 || To >= GetCount() || From == To)
        return;
    auto item = std::move(items_[static_cast<size_t>(From)]);
    items_.erase(items_.begin() + From);
    items_.insert(items_.begin() + To, std::move(item));
}

namespace {

void WriteGrid(TMvXmlElement& E, const TGridData& G)
{
    E.SetAttributeInt("StartX", G.StartX);
    E.SetAttributeInt("StartY", G.StartY);
    E.SetAttributeInt("X", G.X);
    E.SetAttributeInt("Y", G.Y);
    E.SetAttributeBool("Color", G.Color);
    // The two colours are stored only while Color is on; ReadGrid tests the same flag and
    // otherwise leaves them at the record's own defaults.
    if (G.Color) {
        E.SetAttributeInt("Color1", G.Color1);
        E.SetAttributeInt("Color2", G.Color2);
    }
}

// DefaultStep stands in for a missing X or Y: LoadFromFile passes 4 for a set's main grid and 8
// for the grids nested in it.
TGridData ReadGrid(const TMvXmlElement& E, int DefaultStep)
{
    TGridData g;
    g.StartX = E.GetAttributeInt("StartX", 0);
    g.StartY = E.GetAttributeInt("StartY", 0);
    g.X = E.GetAttributeInt("X", DefaultStep);
    g.Y = E.GetAttributeInt("Y", DefaultStep);
    g.Color = E.GetAttributeBool("Color", false);
    if (g.Color) {
        g.Color1 = E.GetAttributeInt("Color1", 0);
        g.Color2 = E.GetAttributeInt("Color2", 0);
    }
    return g;
}

bool IsGridElement(const TMvXmlElement& E) { return E.NameIs("Grid"); }

}  // namespace

void TGridDataSets::SaveToFile(const std::string& FileName) const
{
    TMvXml xml;
    xml.SetEncoding(MvXmlUtf8);
    xml.Name = "Grids";
    for (const auto& set : items_) {
        TMvXmlElement* e = xml.AddChild("Grid");
        WriteGrid(*e, set->Main);
        e->SetAttributeBool("Visible", set->Visible);
        if (!set->Name.empty())
            e->SetAttribute("Name", set->Name);
        // Nested grids use the element name of the sets themselves; only the depth tells them
        // apart, and LoadFromFile relies on that.
        for (const TGridData& g : set->Grids)
            WriteGrid(*e->AddChild("Grid"), g);
    }
    xml.SaveToFile(FileName);
}

void TGridDataSets::LoadFromFile(const std::string& FileName)
{
    Clear();
    struct stat st {};
    // A missing file, or a path that is not a regular file such as a directory, is no error: the
    // list simply stays empty.
    if (stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    TMvXml xml;
    // Parsing finishes before the first Add, so an error raised here leaves the list cleared and
    // not half filled.
    xml.LoadFromFile(FileName);
    for (int i = 0; i < xml.GetChildCount(); ++i) {
        const TMvXmlElement& e = *xml.GetChild(i);
        if (!IsGridElement(e))
            continue;
        TGridDataSet* set = Add();
        set->Main = ReadGrid(e, 4);
        set->Visible = e.GetAttributeBool("Visible", false);
        set->Name = e.GetAttribute("Name", std::string());
        for (int k = 0; k < e.GetChildCount(); ++k)
            if (IsGridElement(*e.GetChild(k)))
                set->Grids.push_back(ReadGrid(*e.GetChild(k), 8));
    }
}

void TGridDataSets::LoadDefaults()
{
    Clear();
    // Only the steps are set; everything else in the four sets keeps the defaults that Add gives.
    for (int step : DefaultGridSteps) {
        TGridDataSet* set = Add();
        set->Main.X = step;
        set->Main.Y = step;
    }
}

}  // namespace kv
