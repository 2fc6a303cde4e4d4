// What the files of the script module share: the named images, text helpers, the image
// file readers and writers by type.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "document/cgs.h"
#include "platform/asciicase.h"
#include "script/comscripts.h"

namespace kv {

class TScriptImageManager;

// A named image of a script: a document with its current frame and layer.
class TScriptImage {
public:
    TScriptImage(TScriptImageManager* AOwner, const std::string& AName);
    ~TScriptImage();
    TScriptImage(const TScriptImage&) = delete;
    TScriptImage& operator=(const TScriptImage&) = delete;

    int GetWidth() const;
    int GetHeight() const;
    int GetBpp() const;
    // The pixel layer at the current layer index of the frame at the current frame index;
    // null when the indexes name none.
    TFastLayer* GetCurrentLayer() const;

    TScriptImageManager* Owner = nullptr;
    int32_t FrameIndex = 0;
    int32_t LayerIndex = 0;
    std::unique_ptr<TFrameList> Document;
    std::string Name;
};

class TScriptImageManager {
public:
    TScriptImage* Find(const std::string& Name) const;
    TScriptImage* Add(const std::string& Name);
    void Remove(TScriptImage* Image);
    void Clear() { Items.clear(); }
    std::vector<std::unique_ptr<TScriptImage>> Items;
};

// The handler of a language command number (comscripts.cpp).
TScriptParser::THandler LanguageCommand(int Number);
// Width, height or bpp of a named image's frame 0; false when the image or the word is none.
bool GetImageProperty(const TScriptParser& Parser, const std::string& Image, const std::string& Property, int& Value);

// ---- Image files by type (comscripts_files.cpp) ----------------------------------------
// Replaces the document's frames by the file's content; raises "Unknown format" for a type
// that cannot be read and the readers' errors for damaged files. The document has at least
// one frame afterwards.
void LoadScriptDocument(TFrameList& Document, const std::string& FileName);
// Writes frame Index of the document as a file of Type (the extension without its dot, in
// lower case); false for a type that is not written.
bool SaveScriptFrame(TFrameList& Document, int Index, const std::string& FileName, const std::string& Type);
// Reads a palette file (by its extension); the count is 0 when nothing was read.
void LoadScriptPalette(const std::string& FileName, TColorTable& Colors, int& Count);

}  // namespace kv
