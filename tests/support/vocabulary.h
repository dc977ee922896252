// What REALbasic code can name once the picture plugin is loaded.
#pragma once

#include <string>
#include <vector>

struct VocabularyProperty {
    const char* name;
    const char* type;
};

struct VocabularyMethod {
    const char* declaration;
    bool assignable;
};

struct VocabularyClass {
    const char* name;
    std::vector<VocabularyProperty> properties;
    std::vector<VocabularyMethod> methods;
};

struct Vocabulary {
    std::vector<VocabularyClass> classes;  // in registration order
    std::vector<VocabularyMethod> graphicsMethods;
    std::vector<VocabularyMethod> pictureMethods;
    std::vector<VocabularyMethod> globalFunctions;
};

const Vocabulary& PictureVocabulary();
