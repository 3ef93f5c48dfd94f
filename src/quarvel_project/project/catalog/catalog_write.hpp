#pragma once
// Catalog steps a workflow keeps together, such as a lookup and the write it
// decides: the catalog's write lock and one transaction from construction to
// commit(), so that no other writer comes between them. Without commit()
// none of the steps stays. The catalog's own operations inside join it.

#include <memory>

#include "quarvel_project/project/catalog/quarvel_project.hpp"

namespace quarvel_project::project::inline base::sqlite {
class Transaction;
}

namespace quarvel_project::project::inline catalog {

class CatalogWrite {
 public:
  explicit CatalogWrite(QuarvelProject& project);
  CatalogWrite(const CatalogWrite&) = delete;
  CatalogWrite& operator=(const CatalogWrite&) = delete;
  ~CatalogWrite();
  void commit();

 private:
  std::unique_ptr<sqlite::Transaction> transaction_;
};

}  // namespace quarvel_project::project::inline catalog
