// PooledList: a list kept from one statement to the next, one for each statement open at once
// (a replay runs statements within OPEN's), so that filling it seldom needs a heap block. A
// list grown past `Kept` elements is given back when its statement is done.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

template <typename List, std::size_t Kept>
class PooledList {
public:
    PooledList() {
        Pool& pool = thePool();
        if (pool.lists.size() == pool.inUse) pool.lists.push_back(std::make_unique<List>());
        list = pool.lists[pool.inUse++].get();
        list->clear();
    }
    ~PooledList() {
        --thePool().inUse;
        if (list->capacity() > Kept) List().swap(*list);
    }
    PooledList(const PooledList&) = delete;
    PooledList& operator=(const PooledList&) = delete;
    List& get() const { return *list; }

private:
    struct Pool {
        std::vector<std::unique_ptr<List>> lists;
        std::size_t inUse = 0;
    };
    static Pool& thePool() {
        static Pool pool;
        return pool;
    }
    List* list;
};
