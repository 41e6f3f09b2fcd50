// CThreadLocal<T>: one T per thread, made on first use and destroyed when the
// thread ends (threads of std::thread and threads made with CreateThread
// alike; on the process's main thread the object lives until the process
// ends).
//
// A thread_local variable with a destructor is not safe here: MinGW emulates
// thread-local storage, and at thread exit the runtime frees that storage
// before it runs the destructors of the thread_local objects in it, so the
// destructors work on freed memory (harmless only while the heap leaves freed
// blocks alone, which Windows' heap does not: it links them into its free
// lists). This class keeps the object on the heap and hands its address to
// the thread-exit callback of a key of the threads library, which destroys it
// without touching thread-local storage.
//
// Code that runs from T's destructor and asks for the object again gets a new
// one, which the threads library destroys in its next round. Each type T has
// one key, so a program keeps one CThreadLocal per type.
#pragma once

#include <pthread.h>

template <class T>
class CThreadLocal {
public:
    constexpr CThreadLocal() = default;
    CThreadLocal(const CThreadLocal&) = delete;
    CThreadLocal& operator=(const CThreadLocal&) = delete;

    T& Get() const
    {
        pthread_key_t key = Key();
        void* p = pthread_getspecific(key);
        if (p == nullptr) {
            p = new T;
            pthread_setspecific(key, p);
        }
        return *static_cast<T*>(p);
    }

    // The calling thread's object, or null when it has none yet.
    T* Peek() const { return static_cast<T*>(pthread_getspecific(Key())); }

private:
    static void Destroy(void* p) { delete static_cast<T*>(p); }

    static pthread_key_t Key()
    {
        static const pthread_key_t s_key = [] {
            pthread_key_t key;
            pthread_key_create(&key, &CThreadLocal::Destroy);
            return key;
        }();
        return s_key;
    }
};
